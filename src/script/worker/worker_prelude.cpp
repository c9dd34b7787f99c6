#include <string>

#include "script/worker/worker_engine.h"

namespace zelv::worker {

// The objects scripts see, built on the natives. The item methods live on the prototype and the
// item list is filled by a loop, so a run over many items costs little before the first item.
// Valid in strict mode: it is evaluated with the strict flag when scripts run strict.
std::string ScriptPrelude(size_t count) {
  const std::string n = std::to_string(count);
  std::string text;
  auto line = [&](const std::string& part) {
    text += part;
    text += "\r\n";
  };
  line("function log() { var a = [app.currentItem === null ? -1 : app.currentIndex]; "
       "for (var i = 0; i < arguments.length; i++) { var v = arguments[i]; "
       "a.push(typeof v === 'object' ? JSON.stringify(v, null, 2) : String(v)); } "
       "appLog.apply(null, a); }");
  line("function RenInfo(index) { this.index = index; } "
       "RenInfo.prototype.metadata = function (field) { return _Zelv_metadata(this.index, field); }; "
       "RenInfo.prototype.csv = function (col) { return _Zelv_csv(this.index, col); };");
  // The traps run for every property of every item: they reach the natives through closure
  // variables, not through the global object.
  line("var renInfoHandler = (function (getProperty, setProperty, reflectGet, reflectSet, DateClass) { return { "
       "get: function (target, prop) { "
       "if (typeof prop === 'symbol') return reflectGet(target, prop); "
       "if (prop === 'index') return target.index; "
       "if (prop === 'metadata' || prop === 'csv') return target[prop].bind(target); "
       "return getProperty(target.index, prop); }, "
       "set: function (target, prop, value) { "
       "if (typeof prop === 'symbol') return reflectSet(target, prop, value); "
       "if (value instanceof DateClass) value = value.toISOString(); "
       "return setProperty(target.index, prop, value); } }; "
       "})(RenInfoProperty, SetRenInfoProperty, Reflect.get, Reflect.set, Date);");
  line("var items = (function (n) { var a = new Array(n); "
       "for (var i = 0; i < n; i++) a[i] = new Proxy(new RenInfo(i), renInfoHandler); return a; })(" + n + ");");
  line("var app = { "
       "parseTags: function (tags) { return parseTags(app.currentIndex, tags); }, "
       "exifToolValue: function (tags) { return exifToolValue(app.currentIndex, tags); }, "
       "log: log, currentIndex: 0, currentItem: null, itemCount: " + n + ", prevItem: null, "
       "getItem: function (index) { return items[index]; }, "
       "metadata: function (field) { return _Zelv_metadata(app.currentIndex, field); }, "
       "readFileText: function (filename, index, count) { return _Zelv_readFileText(filename, index, count); }, "
       // A text of many short lines can need more memory than the engine has: the script is
       // told so, where the engine alone would throw null.
       "readFileLines: function (filename) { var t = _Zelv_readFileText(filename); "
       "try { return (t === undefined ? '' : t).split('\\n'); } catch (e) { "
       "if (e === null || (e instanceof InternalError && e.message === 'out of memory')) "
       "throw new RangeError('readFileLines: out of memory: the file has too many lines to split'); "
       "throw e; } }, "
       "readFilePdf: function (filename, page) { return _Zelv_readFilePdf(filename, page); }, "
       "formatDate: function (date, format) { if (typeof date === 'string') date = new Date(date); "
       "return _Zelv_formatDate(date.getTime() - date.getTimezoneOffset() * 60000, format); } };");
  line("var console = {log: log};");
  line("var document = app;");
  line("var window = app;");
  return text;
}

}  // namespace zelv::worker

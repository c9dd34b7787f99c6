// A text field that costs one pointer while it is empty. The item record has many texts that
// most items never fill (place names, digests, script logs, caches); at 100,000 items a plain
// std::string for each would cost more than the paths themselves.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace zelv {

class TCompactText {
public:
  TCompactText() = default;
  TCompactText(const std::string& text) { Assign(text); }
  TCompactText(std::string&& text) { Assign(std::move(text)); }
  TCompactText(const char* text) { Assign(std::string(text)); }
  TCompactText(const TCompactText& other) { Assign(other.str()); }
  TCompactText(TCompactText&&) noexcept = default;
  TCompactText& operator=(const TCompactText& other) {
    if (this != &other) Assign(other.str());
    return *this;
  }
  TCompactText& operator=(TCompactText&&) noexcept = default;
  TCompactText& operator=(const std::string& text) {
    Assign(text);
    return *this;
  }
  TCompactText& operator=(std::string&& text) {
    Assign(std::move(text));
    return *this;
  }
  TCompactText& operator=(const char* text) {
    Assign(std::string(text));
    return *this;
  }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !text_; }
  size_t size() const { return text_ ? text_->size() : 0; }
  void clear() { text_.reset(); }
  // Appends, allocating only when there is something to add.
  TCompactText& operator+=(std::string_view more) {
    if (!more.empty()) {
      if (!text_) text_ = std::make_unique<std::string>();
      text_->append(more);
    }
    return *this;
  }

  friend bool operator==(const TCompactText& a, const TCompactText& b) { return a.str() == b.str(); }
  friend bool operator==(const TCompactText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const TCompactText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TCompactText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TCompactText& t) { return out << t.str(); }

private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  template <class S>
  void Assign(S&& text) {
    if (text.empty())
      text_.reset();
    else if (text_)
      *text_ = std::forward<S>(text);
    else
      text_ = std::make_unique<std::string>(std::forward<S>(text));
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace zelv

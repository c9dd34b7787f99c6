// A text field that costs one pointer while it is empty. The item record has many texts that
// most items never fill (place names, digests, script logs, caches); at 100,000 items a plain
// std::string for each would cost more than the paths themselves.
#pragma once

#include <atomic>
#include <cstdint>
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
  size_t find(std::string_view what, size_t from = 0) const { return str().find(what, from); }
  size_t rfind(std::string_view what, size_t from = std::string::npos) const { return str().rfind(what, from); }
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
  friend std::string operator+(const std::string& a, const TCompactText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TCompactText& b) { return a + b.str(); }
  friend std::string operator+(const TCompactText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TCompactText& a, const char* b) { return a.str() + b; }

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

// A text that many records hold alike (the folder of the items of one folder): records made one
// after the other with the same text share one copy of it, counted, instead of a copy each.
// Reading is as cheap as a plain string; the copies are freed with the last record holding them.
class TSharedText {
public:
  TSharedText() = default;
  explicit TSharedText(std::string_view text) { Assign(text); }
  TSharedText(const TSharedText& other) : block_(other.block_) { Retain(block_); }
  TSharedText& operator=(const TSharedText& other) {
    Retain(other.block_);
    Release(block_);
    block_ = other.block_;
    return *this;
  }
  TSharedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  TSharedText& operator=(const std::string& text) { return *this = std::string_view(text); }
  TSharedText& operator=(const char* text) { return *this = std::string_view(text); }
  ~TSharedText() { Release(block_); }

  const std::string& str() const { return block_ ? block_->text : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !block_; }
  size_t size() const { return str().size(); }

  friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const TSharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TSharedText& t) { return out << t.str(); }
  friend std::string operator+(const std::string& a, const TSharedText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TSharedText& b) { return a + b.str(); }
  friend std::string operator+(const TSharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TSharedText& a, const char* b) { return a.str() + b; }

private:
  struct TBlock {
    explicit TBlock(std::string_view t) : text(t) {}
    std::atomic<uint64_t> refs{1};
    const std::string text;
  };
  // The block this thread made last, held so that the next record with the same text finds it.
  struct TLast {
    TBlock* block = nullptr;
    ~TLast() { Release(block); }
  };

  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  static void Retain(TBlock* block) {
    if (block) block->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void Release(TBlock* block) {
    if (block && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
  }
  void Assign(std::string_view text) {
    TBlock* next = nullptr;
    if (!text.empty()) {
      thread_local TLast last;
      if (!last.block || last.block->text != text) {
        Release(last.block);
        last.block = new TBlock(text);
      }
      next = last.block;
      Retain(next);
    }
    Release(block_);
    block_ = next;
  }

  TBlock* block_ = nullptr;
};

}  // namespace zelv

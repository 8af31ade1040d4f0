#pragma once
// The scenario id an object records, held as one pointer to a copy of the text kept for the
// whole process: every object of a scenario shares the copy, where each used to hold a string
// of its own. Scenario ids are few, so the kept copies stay few; they are never freed, so an
// object may outlive its scenario. Reads as a const std::string& (and so as a string view).

#include <ostream>
#include <string>
#include <string_view>

namespace supply {

class ScenarioName {
 public:
  ScenarioName() : text_(&kept_empty()) {}
  ScenarioName(std::string_view text) : text_(&kept(text)) {}    // NOLINT: reads as its text
  ScenarioName(const std::string& text) : text_(&kept(text)) {}  // NOLINT: reads as its text
  ScenarioName(const char* text) : text_(&kept(text)) {}         // NOLINT: reads as its text

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }  // NOLINT: reads as its text
  operator std::string_view() const { return *text_; }    // NOLINT: reads as its text

  bool empty() const { return text_->empty(); }
  size_t size() const { return text_->size(); }
  const char* data() const { return text_->data(); }
  const char* c_str() const { return text_->c_str(); }

  // Equal texts share one kept copy.
  friend bool operator==(const ScenarioName& a, const ScenarioName& b) {
    return a.text_ == b.text_;
  }
  friend bool operator==(const ScenarioName& a, std::string_view b) { return *a.text_ == b; }
  friend bool operator==(const ScenarioName& a, const std::string& b) { return *a.text_ == b; }
  friend bool operator==(const ScenarioName& a, const char* b) { return *a.text_ == b; }
  friend std::string operator+(const ScenarioName& a, std::string_view b) {
    std::string text(*a.text_);
    text += b;
    return text;
  }
  friend std::string operator+(std::string_view a, const ScenarioName& b) {
    std::string text(a);
    text += *b.text_;
    return text;
  }
  friend std::ostream& operator<<(std::ostream& out, const ScenarioName& name) {
    return out << *name.text_;
  }

 private:
  // The process's copy of the text, made on first use.
  static const std::string& kept(std::string_view text);
  // kept(""), found once.
  static const std::string& kept_empty();

  const std::string* text_;
};

}  // namespace supply

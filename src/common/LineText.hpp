#pragma once
// A text that grows at its end and keeps where each of its CR LF line breaks ends, so that its
// last lines are found without reading it from the start. The run window's report and log grow
// line by line and show their last lines after every script line.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class LineText
{
public:
    LineText() = default;
    LineText(std::string text) : text_(std::move(text)) { IndexFrom(0); }
    LineText(const char* text) : LineText(std::string(text)) {}

    LineText& operator=(std::string text)
    {
        text_ = std::move(text);
        breaks_.clear();
        IndexFrom(0);
        return *this;
    }
    LineText& operator=(const char* text) { return *this = std::string(text); }
    LineText& operator+=(std::string_view more)
    {
        const size_t from = text_.size();
        text_ += more;
        IndexFrom(from);
        return *this;
    }
    LineText& operator+=(char c) { return *this += std::string_view(&c, 1); }
    void clear()
    {
        text_.clear();
        breaks_.clear();
    }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    size_t find(std::string_view what, size_t from = 0) const { return text_.find(what, from); }
    std::string substr(size_t from, size_t count = std::string::npos) const { return text_.substr(from, count); }

    // The number of CR LF in the text.
    size_t LineBreaks() const { return breaks_.size(); }
    // The text after its k-th CR LF (counted from 1); the whole text for k = 0.
    std::string_view After(size_t k) const
    {
        if (k == 0)
            return text_;
        if (k > breaks_.size())
            return {};
        return std::string_view(text_).substr(breaks_[k - 1]);
    }

    friend bool operator==(const LineText& a, const LineText& b) { return a.text_ == b.text_; }
    friend bool operator==(const LineText& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const LineText& a, const char* b) { return a.text_ == b; }
    friend std::string operator+(const LineText& a, const std::string& b) { return a.text_ + b; }
    friend std::string operator+(const LineText& a, const char* b) { return a.text_ + b; }
    friend std::ostream& operator<<(std::ostream& out, const LineText& t) { return out << t.text_; }

private:
    // Records the breaks whose LF lies at or after `from`; a CR LF split between two appends is
    // found from its LF.
    void IndexFrom(size_t from)
    {
        for (size_t lf = text_.find('\n', from); lf != std::string::npos; lf = text_.find('\n', lf + 1)) {
            if (lf > 0 && text_[lf - 1] == '\r')
                breaks_.push_back(lf + 1);
        }
    }

    std::string text_;
    std::vector<size_t> breaks_;  // the position after each CR LF, in order
};

}  // namespace quillon

#pragma once
// A list of text lines kept in one buffer: the lines follow each other in one string and the list
// keeps where each ends. Appending a line copies its bytes and nothing is allocated once the room
// is there, and clearing keeps the room, so a list that is filled again and again (a prepared
// script of a hundred thousand lines, prepared for every test) costs no allocation per line.
// Lines are read as string_views, valid until the list next changes.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class LineList
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const LineList* list, size_t at) : list_(list), at_(at) {}
        std::string_view operator*() const { return (*list_)[at_]; }
        std::string_view operator[](difference_type d) const { return (*list_)[at_ + static_cast<size_t>(d)]; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++at_;
            return old;
        }
        const_iterator& operator--()
        {
            --at_;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --at_;
            return old;
        }
        const_iterator& operator+=(difference_type d)
        {
            at_ = static_cast<size_t>(static_cast<difference_type>(at_) + d);
            return *this;
        }
        const_iterator& operator-=(difference_type d) { return *this += -d; }
        friend const_iterator operator+(const_iterator i, difference_type d) { return i += d; }
        friend const_iterator operator+(difference_type d, const_iterator i) { return i += d; }
        friend const_iterator operator-(const_iterator i, difference_type d) { return i -= d; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const LineList* list_ = nullptr;
        size_t at_ = 0;
    };

    LineList() = default;
    LineList(std::initializer_list<std::string_view> lines) { append(lines.begin(), lines.end()); }
    LineList& operator=(std::initializer_list<std::string_view> lines)
    {
        clear();
        append(lines.begin(), lines.end());
        return *this;
    }

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](size_t i) const
    {
        const size_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_.data() + from, ends_[i] - from);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[ends_.size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, ends_.size()}; }

    void push_back(std::string_view line)
    {
        text_.append(line.data(), line.size());
        ends_.push_back(text_.size());
    }
    void emplace_back(std::string_view line) { push_back(line); }
    // Appends the line that `write(std::string& text)` appends to `text`, when `write` gives true;
    // when it gives false or throws, the list is left as it was. The line is written in place.
    template <typename Write>
    bool push_back_written(Write&& write)
    {
        const size_t from = text_.size();
        struct Undo
        {
            std::string& text;
            size_t from;
            bool keep = false;
            ~Undo()
            {
                if (!keep)
                    text.resize(from);
            }
        } undo{text_, from};
        if (!write(text_))
            return false;
        ends_.push_back(text_.size());
        undo.keep = true;
        return true;
    }
    template <typename It>
    void append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(std::string_view(*first));
    }
    // Empties the list and keeps its room.
    void clear()
    {
        text_.clear();
        ends_.clear();
    }
    void assign(size_t count, std::string_view line)
    {
        clear();
        for (size_t i = 0; i < count; ++i)
            push_back(line);
    }
    void reserve(size_t lines, size_t bytes)
    {
        ends_.reserve(lines);
        text_.reserve(bytes);
    }
    // All lines one after the other, without anything between them.
    std::string_view Joined() const { return text_; }

    std::vector<std::string> ToVector() const { return std::vector<std::string>(begin(), end()); }

    friend bool operator==(const LineList& a, const LineList& b) { return a.ends_ == b.ends_ && a.text_ == b.text_; }
    friend bool operator==(const LineList& a, const std::vector<std::string>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // As { "first", "second" }, for test messages.
    friend std::ostream& operator<<(std::ostream& out, const LineList& list)
    {
        out << "{";
        for (size_t i = 0; i < list.size(); ++i)
            out << (i == 0 ? " \"" : ", \"") << list[i] << "\"";
        return out << " }";
    }

private:
    std::string text_;
    std::vector<size_t> ends_;
};

}  // namespace quillon

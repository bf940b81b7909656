// The runtime's byte string. Texts of up to 31 characters are held inside the
// object and never touch the heap (class ids, option names, type names and map
// keys all fit); longer texts live in a heap block grown to exactly the size
// asked for.
#pragma once

#include <cstddef>
#include <cstring>

namespace Tavemo {
namespace Baskel {

class flex_string {
public:
    typedef char value_type;
    typedef std::size_t size_type;
    typedef char* iterator;
    typedef const char* const_iterator;
    typedef char& reference;
    typedef const char& const_reference;

    static const size_type npos = static_cast<size_type>(-1);
    // Longest text held inside the object.
    static const size_type maxSmallString = 31;

    flex_string() noexcept;
    flex_string(const char* s);
    flex_string(const char* s, size_type n);
    flex_string(size_type n, char c);
    flex_string(const flex_string& other);
    flex_string(const flex_string& other, size_type pos, size_type n = npos);
    flex_string(flex_string&& other) noexcept;
    ~flex_string();

    flex_string& operator=(const flex_string& other);
    flex_string& operator=(flex_string&& other) noexcept;
    flex_string& operator=(const char* s);
    flex_string& operator=(char c);

    // Size and storage.
    size_type size() const noexcept { return m_size; }
    size_type length() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // 31 while the text is held inside the object, the heap block's size otherwise.
    size_type capacity() const noexcept { return m_capacity; }
    size_type max_size() const noexcept { return npos / 2 - 1; }
    // Makes room for n characters; a text held inside the object moves to the
    // heap only when n exceeds 31. Never shrinks.
    void reserve(size_type n);
    // Cuts or pads with c. A heap text cut below 32 characters moves back inside
    // the object and frees its block.
    void resize(size_type n, char c = '\0');
    void clear() { resize(0); }
    void swap(flex_string& other) noexcept;

    // Characters. The text is always terminated behind its last character.
    const char* c_str() const noexcept { return chars(); }
    const char* data() const noexcept { return chars(); }
    char* data() noexcept { return chars(); }
    char& operator[](size_type i) noexcept { return chars()[i]; }
    const char& operator[](size_type i) const noexcept { return chars()[i]; }
    iterator begin() noexcept { return chars(); }
    iterator end() noexcept { return chars() + m_size; }
    const_iterator begin() const noexcept { return chars(); }
    const_iterator end() const noexcept { return chars() + m_size; }

    // Changes. Sources may lie inside this string (s.append(s), s.insert(0, s.c_str() + k)).
    flex_string& assign(const char* s, size_type n);
    flex_string& assign(const char* s);
    flex_string& assign(const flex_string& s);
    flex_string& assign(size_type n, char c);
    flex_string& append(const char* s, size_type n);
    flex_string& append(const char* s);
    flex_string& append(const flex_string& s);
    flex_string& append(const flex_string& s, size_type pos, size_type n);
    flex_string& append(size_type n, char c);
    void push_back(char c) { append(1, c); }
    flex_string& operator+=(const flex_string& s) { return append(s); }
    flex_string& operator+=(const char* s) { return append(s); }
    flex_string& operator+=(char c) { return append(1, c); }
    flex_string& insert(size_type pos, const char* s, size_type n);
    flex_string& insert(size_type pos, const char* s);
    flex_string& insert(size_type pos, const flex_string& s);
    flex_string& insert(size_type pos, size_type n, char c);
    flex_string& erase(size_type pos = 0, size_type n = npos);
    // Replaces up to n1 characters from pos by the n2 characters at s.
    flex_string& replace(size_type pos, size_type n1, const char* s, size_type n2);
    flex_string& replace(size_type pos, size_type n1, const char* s);
    flex_string& replace(size_type pos, size_type n1, const flex_string& s);
    flex_string& replace(size_type pos, size_type n1, size_type n2, char c);

    // Searches; npos when not found.
    size_type find(const char* s, size_type pos, size_type n) const noexcept;
    size_type find(const char* s, size_type pos = 0) const noexcept;
    size_type find(const flex_string& s, size_type pos = 0) const noexcept;
    size_type find(char c, size_type pos = 0) const noexcept;
    flex_string substr(size_type pos = 0, size_type n = npos) const;

    // Byte order: the common length compared as unsigned characters, then the
    // shorter text first. Every map keyed by flex_string relies on this order.
    int compare(const flex_string& s) const noexcept;
    int compare(const char* s) const noexcept;
    int compare(const char* s, size_type n) const noexcept;

private:
    char* chars() noexcept { return m_heap ? m_heap : m_small; }
    const char* chars() const noexcept { return m_heap ? m_heap : m_small; }
    bool isSmall() const noexcept { return m_heap == nullptr; }
    bool aliases(const char* p) const noexcept;
    void growTo(size_type n);
    void shrinkToSmall();
    void setSize(size_type n) noexcept;
    void replaceRaw(size_type pos, size_type n1, const char* s, size_type n2);
    void replaceFill(size_type pos, size_type n1, size_type n2, char c);

    char* m_heap = nullptr;             // null while the text is inside the object
    size_type m_size = 0;
    size_type m_capacity = maxSmallString;
    char m_small[maxSmallString + 1] = {};
};

inline void swap(flex_string& a, flex_string& b) noexcept { a.swap(b); }

flex_string operator+(const flex_string& a, const flex_string& b);
flex_string operator+(const flex_string& a, const char* b);
flex_string operator+(const char* a, const flex_string& b);
flex_string operator+(const flex_string& a, char b);

inline bool operator==(const flex_string& a, const flex_string& b) noexcept
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
inline bool operator==(const flex_string& a, const char* b) noexcept { return a.compare(b) == 0; }
inline bool operator==(const char* a, const flex_string& b) noexcept { return b.compare(a) == 0; }
inline bool operator!=(const flex_string& a, const flex_string& b) noexcept { return !(a == b); }
inline bool operator!=(const flex_string& a, const char* b) noexcept { return !(a == b); }
inline bool operator!=(const char* a, const flex_string& b) noexcept { return !(a == b); }
inline bool operator<(const flex_string& a, const flex_string& b) noexcept { return a.compare(b) < 0; }
inline bool operator<(const flex_string& a, const char* b) noexcept { return a.compare(b) < 0; }
inline bool operator<(const char* a, const flex_string& b) noexcept { return b.compare(a) > 0; }
inline bool operator>(const flex_string& a, const flex_string& b) noexcept { return b < a; }
inline bool operator<=(const flex_string& a, const flex_string& b) noexcept { return !(b < a); }
inline bool operator>=(const flex_string& a, const flex_string& b) noexcept { return !(a < b); }

}  // namespace Baskel
}  // namespace Tavemo

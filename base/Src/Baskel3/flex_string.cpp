/*
 * A byte string that keeps short text inside the object and longer text in one heap block, with a
 * zero byte at the end either way. The assign, append, insert, erase and replace calls come down
 * to replaceRaw or replaceFill, which cut n1 characters at pos and put n2 in their place. Both
 * grow the buffer first, move the tail, write the new part and then set the size. Shortened text
 * that fits goes back inside the object.
 */
#include "Baskel3/flex_string.h"

#include "Baskel3/Assertion.h"

#include <cstdint>
#include <utility>

namespace Tavemo {
namespace Baskel {

namespace {
// Lets the members that take no length read null as an empty string; those with a length do not
// come through here.
const char* orEmpty(const char* s)
{
    return s ? s : "";
}
}  // namespace

const flex_string::size_type flex_string::npos;
const flex_string::size_type flex_string::maxSmallString;

flex_string::flex_string() noexcept {}

flex_string::flex_string(const char* s)
{
    s = orEmpty(s);
    replaceRaw(0, 0, s, std::strlen(s));
}

flex_string::flex_string(const char* s, size_type n)
{
    replaceRaw(0, 0, s, n);
}

flex_string::flex_string(size_type n, char c)
{
    replaceFill(0, 0, n, c);
}

flex_string::flex_string(const flex_string& other)
{
    replaceRaw(0, 0, other.data(), other.size());
}

flex_string::flex_string(const flex_string& other, size_type pos, size_type n)
{
    BASKEL_ASSERT(pos <= other.size());
    if (n > other.size() - pos)
        n = other.size() - pos;
    replaceRaw(0, 0, other.data() + pos, n);
}

// Swapping with this still empty string leaves other empty and takes over its heap block without
// allocating, so nothing here can throw.
flex_string::flex_string(flex_string&& other) noexcept
{
    swap(other);
}

flex_string::~flex_string()
{
    delete[] m_heap;
}

flex_string& flex_string::operator=(const flex_string& other)
{
    if (this != &other)
        replaceRaw(0, m_size, other.data(), other.size());
    return *this;
}

flex_string& flex_string::operator=(flex_string&& other) noexcept
{
    if (this != &other) {
        // Going through taken leaves other empty and frees the old text when taken ends; a direct
        // swap would leave that text in other.
        flex_string taken(std::move(other));
        swap(taken);
    }
    return *this;
}

flex_string& flex_string::operator=(const char* s)
{
    return assign(s);
}

flex_string& flex_string::operator=(char c)
{
    return assign(1, c);
}

bool flex_string::aliases(const char* p) const noexcept
{
    // Integer comparison: relational operators on unrelated pointers are undefined.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(chars());
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return q >= begin && q <= begin + m_capacity;
}

void flex_string::setSize(size_type n) noexcept
{
    m_size = n;
    chars()[n] = '\0';
}

void flex_string::reserve(size_type n)
{
    BASKEL_ASSERT(n <= max_size());
    if (n <= m_capacity)
        return;
    // Exactly n: growth is never geometric, so a string asked to hold 32
    // characters has capacity 32.
    char* block = new char[n + 1];
    // The extra byte carries the terminator. If new throws above, the string is still untouched,
    // and chars() reads the old buffer until m_heap is replaced, so the copy comes first.
    std::memcpy(block, chars(), m_size + 1);
    delete[] m_heap;
    m_heap = block;
    m_capacity = n;
}

void flex_string::growTo(size_type n)
{
    if (n > m_capacity)
        reserve(n);
}

void flex_string::shrinkToSmall()
{
    if (isSmall() || m_size > maxSmallString)
        return;
    std::memcpy(m_small, m_heap, m_size);
    m_small[m_size] = '\0';
    delete[] m_heap;
    m_heap = nullptr;
    m_capacity = maxSmallString;
}

// Gives up a reserved heap block whenever the result fits inside the object: after reserve(100),
// resize(5) ends in the inner buffer, while appending 5 characters would have kept the block.
void flex_string::resize(size_type n, char c)
{
    if (n > m_size) {
        growTo(n);
        std::memset(chars() + m_size, c, n - m_size);
    }
    setSize(n);
    // A heap string cut below 32 characters goes back inside the object.
    shrinkToSmall();
}

void flex_string::swap(flex_string& other) noexcept
{
    std::swap(m_heap, other.m_heap);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    char tmp[sizeof m_small];
    std::memcpy(tmp, m_small, sizeof tmp);
    std::memcpy(m_small, other.m_small, sizeof tmp);
    std::memcpy(other.m_small, tmp, sizeof tmp);
}

// With "abcdef", pos 1, n1 2 and the 3 characters "XYZ", newSize is 6 - 2 + 3 = 7, the tail "def"
// moves from index 3 to 4, and the text becomes "aXYZdef".
void flex_string::replaceRaw(size_type pos, size_type n1, const char* s, size_type n2)
{
    BASKEL_ASSERT(pos <= m_size);
    BASKEL_ASSERT(n1 <= m_size - pos);
    BASKEL_ASSERT(s != nullptr || n2 == 0);
    // Compared by subtraction, because adding a huge n2 first could wrap around and pass the
    // check.
    BASKEL_ASSERT(n2 <= max_size() - (m_size - n1));
    const size_type newSize = m_size - n1 + n2;

    if (n2 != 0 && aliases(s)) {
        // The source lies in our own characters, which growth or the moving
        // tail would overwrite or free: build the result apart and swap it in.
        flex_string result;
        // The source cannot lie in the new string, so the three calls below take the plain path
        // and the recursion ends after one level. Reserving first spares them any further
        // allocation.
        result.reserve(newSize);
        result.replaceRaw(0, 0, chars(), pos);
        result.replaceRaw(pos, 0, s, n2);
        result.replaceRaw(pos + n2, 0, chars() + pos + n1, m_size - pos - n1);
        swap(result);
        return;
    }

    // Taken before setSize changes m_size. Text that did not get shorter keeps its heap block, so
    // capacity reserved ahead survives a run of appends.
    const bool shrinks = newSize < m_size;
    growTo(newSize);
    char* p = chars();
    // The tail may overlap its new place, hence memmove, and it must move before the new
    // characters are written over it. The terminator is not moved; setSize writes it.
    std::memmove(p + pos + n2, p + pos + n1, m_size - pos - n1);
    // A null s is allowed when n2 is 0, as erase passes it, but memcpy must not be given null.
    if (n2 != 0)
        std::memcpy(p + pos, s, n2);
    setSize(newSize);
    if (shrinks)
        shrinkToSmall();
}

// Takes the same steps as replaceRaw but needs no alias check, since c is a copy.
void flex_string::replaceFill(size_type pos, size_type n1, size_type n2, char c)
{
    BASKEL_ASSERT(pos <= m_size);
    BASKEL_ASSERT(n1 <= m_size - pos);
    BASKEL_ASSERT(n2 <= max_size() - (m_size - n1));
    const size_type newSize = m_size - n1 + n2;
    const bool shrinks = newSize < m_size;
    growTo(newSize);
    char* p = chars();
    std::memmove(p + pos + n2, p + pos + n1, m_size - pos - n1);
    std::memset(p + pos, c, n2);
    setSize(newSize);
    if (shrinks)
        shrinkToSmall();
}

flex_string& flex_string::assign(const char* s, size_type n)
{
    replaceRaw(0, m_size, s, n);
    return *this;
}

flex_string& flex_string::assign(const char* s)
{
    s = orEmpty(s);
    return assign(s, std::strlen(s));
}

flex_string& flex_string::assign(const flex_string& s)
{
    return *this = s;
}

flex_string& flex_string::assign(size_type n, char c)
{
    replaceFill(0, m_size, n, c);
    return *this;
}

flex_string& flex_string::append(const char* s, size_type n)
{
    replaceRaw(m_size, 0, s, n);
    return *this;
}

flex_string& flex_string::append(const char* s)
{
    s = orEmpty(s);
    return append(s, std::strlen(s));
}

// A string can be appended to itself: its data then lies in the own buffer and replaceRaw builds
// the result apart.
flex_string& flex_string::append(const flex_string& s)
{
    return append(s.data(), s.size());
}

flex_string& flex_string::append(const flex_string& s, size_type pos, size_type n)
{
    BASKEL_ASSERT(pos <= s.size());
    if (n > s.size() - pos)
        n = s.size() - pos;
    return append(s.data() + pos, n);
}

flex_string& flex_string::append(size_type n, char c)
{
    replaceFill(m_size, 0, n, c);
    return *this;
}

flex_string& flex_string::insert(size_type pos, const char* s, size_type n)
{
    replaceRaw(pos, 0, s, n);
    return *this;
}

flex_string& flex_string::insert(size_type pos, const char* s)
{
    s = orEmpty(s);
    return insert(pos, s, std::strlen(s));
}

flex_string& flex_string::insert(size_type pos, const flex_string& s)
{
    return insert(pos, s.data(), s.size());
}

flex_string& flex_string::insert(size_type pos, size_type n, char c)
{
    replaceFill(pos, 0, n, c);
    return *this;
}

// A count past the end is clipped, so erase(2, npos) on "abcdef" leaves "ab".
flex_string& flex_string::erase(size_type pos, size_type n)
{
    BASKEL_ASSERT(pos <= m_size);
    if (n > m_size - pos)
        n = m_size - pos;
    replaceRaw(pos, n, nullptr, 0);
    return *this;
}

flex_string& flex_string::replace(size_type pos, size_type n1, const char* s, size_type n2)
{
    BASKEL_ASSERT(pos <= m_size);
    if (n1 > m_size - pos)
        n1 = m_size - pos;
    replaceRaw(pos, n1, s, n2);
    return *this;
}

flex_string& flex_string::replace(size_type pos, size_type n1, const char* s)
{
    s = orEmpty(s);
    return replace(pos, n1, s, std::strlen(s));
}

flex_string& flex_string::replace(size_type pos, size_type n1, const flex_string& s)
{
    return replace(pos, n1, s.data(), s.size());
}

flex_string& flex_string::replace(size_type pos, size_type n1, size_type n2, char c)
{
    BASKEL_ASSERT(pos <= m_size);
    if (n1 > m_size - pos)
        n1 = m_size - pos;
    replaceFill(pos, n1, n2, c);
    return *this;
}

flex_string::size_type flex_string::find(const char* s, size_type pos, size_type n) const noexcept
{
    if (pos > m_size || n > m_size - pos)
        return npos;
    // An empty search text is found at pos itself, even when pos is the size.
    if (n == 0)
        return pos;
    const char* p = chars();
    // The last index where a match can start. Searching "banana" for "nan", last is 3; memchr
    // looks for 'n' in the first 4 characters, hits index 2, and memcmp confirms the match there.
    const size_type last = m_size - n;
    for (size_type i = pos; i <= last; ++i) {
        const void* hit = std::memchr(p + i, s[0], last - i + 1);
        if (!hit)
            return npos;
        i = static_cast<size_type>(static_cast<const char*>(hit) - p);
        if (std::memcmp(p + i, s, n) == 0)
            return i;
    }
    return npos;
}

flex_string::size_type flex_string::find(const char* s, size_type pos) const noexcept
{
    s = orEmpty(s);
    return find(s, pos, std::strlen(s));
}

flex_string::size_type flex_string::find(const flex_string& s, size_type pos) const noexcept
{
    return find(s.data(), pos, s.size());
}

flex_string::size_type flex_string::find(char c, size_type pos) const noexcept
{
    return find(&c, pos, 1);
}

flex_string flex_string::substr(size_type pos, size_type n) const
{
    return flex_string(*this, pos, n);
}

int flex_string::compare(const char* s, size_type n) const noexcept
{
    const size_type common = m_size < n ? m_size : n;
    // memcmp orders bytes as unsigned characters.
    const int r = common ? std::memcmp(chars(), s, common) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    // With the common part equal, the shorter string sorts first: "ab" against "abc" gives -1.
    if (m_size == n)
        return 0;
    return m_size < n ? -1 : 1;
}

int flex_string::compare(const flex_string& s) const noexcept
{
    return compare(s.data(), s.size());
}

int flex_string::compare(const char* s) const noexcept
{
    s = orEmpty(s);
    return compare(s, std::strlen(s));
}

flex_string operator+(const flex_string& a, const flex_string& b)
{
    flex_string r;
    // As growth is exact, each append could allocate anew; reserving the sum keeps it to one block
    // at most.
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
}

flex_string operator+(const flex_string& a, const char* b)
{
    const std::size_t n = b ? std::strlen(b) : 0;
    flex_string r;
    r.reserve(a.size() + n);
    r.append(a).append(b, n);
    return r;
}

flex_string operator+(const char* a, const flex_string& b)
{
    // Null counts as empty here too; append accepts it because n is then 0.
    const std::size_t n = a ? std::strlen(a) : 0;
    flex_string r;
    r.reserve(n + b.size());
    r.append(a, n).append(b);
    return r;
}

flex_string operator+(const flex_string& a, char b)
{
    flex_string r;
    r.reserve(a.size() + 1);
    r.append(a).append(1, b);
    return r;
}

}  // namespace Baskel
}  // namespace Tavemo

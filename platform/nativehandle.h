#pragma once

#include <QtGlobal>

#include <utility>

namespace appinstaller {
namespace platform {

// Owns one open file, folder or link of the system (a descriptor on Linux, a
// HANDLE on Windows) and closes it when it goes, so that no path of the
// removal can leak one or close one twice.
class NativeHandle
{
public:
#ifdef Q_OS_WIN
    using Value = void *;
#else
    using Value = int;
#endif
    // -1 on Linux, INVALID_HANDLE_VALUE on Windows.
    static Value invalid() { return Value(qintptr(-1)); }

    NativeHandle() = default;
    explicit NativeHandle(Value value)
        : m_value(value)
    {
    }
    ~NativeHandle() { reset(); }
    NativeHandle(NativeHandle &&other) noexcept
        : m_value(other.release())
    {
    }
    NativeHandle &operator=(NativeHandle &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    NativeHandle(const NativeHandle &) = delete;
    NativeHandle &operator=(const NativeHandle &) = delete;

    Value get() const { return m_value; }
    bool isValid() const { return m_value != invalid(); }
    Value release() { return std::exchange(m_value, invalid()); }
    // Closes what is held and takes value instead.
    void reset(Value value = invalid());

private:
    Value m_value = invalid();
};

} // namespace platform
} // namespace appinstaller

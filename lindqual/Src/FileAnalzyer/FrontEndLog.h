// Log lines of the file front ends: the parsing library's module tag and the
// "[file:line] tid:n, " prefix in front of every message.
#pragma once

#include "ESParse/ESLog.h"

// level is a Baskel::LogLevel; format must start with "[%s:%d] tid:%d, ".
#define FRONT_LOG(level, format, ...)                                                                    \
    ::Tavemo::Baskel::printLog((level), "QUORREL", __FILE__, __func__, __LINE__, "", format,             \
                               ::Tavemo::Lindqual::ESLogFileName(__FILE__), __LINE__,                    \
                               ::Tavemo::Lindqual::ESLogThreadId(), ##__VA_ARGS__)
#define FRONT_WARN(text, ...) FRONT_LOG(::Tavemo::Baskel::LOG_WARN, "[%s:%d] tid:%d, " text, ##__VA_ARGS__)
#define FRONT_ERROR(text, ...) FRONT_LOG(::Tavemo::Baskel::LOG_ERROR, "[%s:%d] tid:%d, " text, ##__VA_ARGS__)
#define FRONT_INFO(text, ...) FRONT_LOG(::Tavemo::Baskel::LOG_INFO, "[%s:%d] tid:%d, " text, ##__VA_ARGS__)
#define FRONT_DEBUG(text, ...) FRONT_LOG(::Tavemo::Baskel::LOG_DEBUG, "[%s:%d] tid:%d, " text, ##__VA_ARGS__)

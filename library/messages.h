// The fixed messages of the configuration-string operations, one table for every boundary:
// per message its code page 936 bytes (what VexoCryptFile.dll hands the host as ErrorMessage),
// its UTF-8 text (what vexo_message_utf8 answers) and its English rendering (what the tool
// prints beside it, or alone on a terminal that cannot show the Chinese text).
//
// The table holds the full set of the format, also the messages that this library never
// produces (it stages no files), so that messages from another source of the format translate
// too. A new message is one enumerator and its row.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexo {

enum class MessageId : std::uint8_t {
    EncryptNoSource,          // 没有传入加密源文件数据。
    EncryptFailed,            // 加密源文件时失败。
    EncryptOutputEmpty,       // 加密源文件时失败，加密输出数据为空。
    EncryptOutputUnreadable,  // 加密源文件时失败，加密输出数据读取错误。
    EncryptError,             // 加密源文件时出现错误。
    EncryptPrepareError,      // 加密源文件过程中出现错误。
    DecryptNoSource,          // 没有传入解密源文件数据。
    DecryptChecksum,          // 解密源文件时校验码检查不一致。
    DecryptFailed,            // 解密源文件时失败。
    DecryptOutputEmpty,       // 解密源文件时失败，解密输出数据为空。
    DecryptOutputUnreadable,  // 解密源文件时失败，加密输出数据读取错误。
    DecryptError,             // 解密源文件时出现错误。
};

// One message in its three renderings; each a static zero-terminated string.
struct MessageText {
    MessageId id;
    const char* cp936;
    const char* utf8;
    const char* english;
};

// The row of `id`.
const MessageText& TextOf(MessageId id) noexcept;

// The message whose code page 936 bytes are exactly `cp936` (no prefix, nothing more), or null.
const MessageText* FindMessage(std::string_view cp936) noexcept;

}  // namespace vexo

// The texts of the tool's help, each a run of logical lines that LayOut (cli/help_layout.h) lays
// out for the reader's width: a paragraph, or an entry whose text starts after a gap of two
// spaces. cli.cpp puts them together with CLI11's lists of the options.
#pragma once

namespace vexo::cli {

// The tool, in the first lines of `vexocrypt --help`.
extern const char kDescription[];

// The usage lines of `vexocrypt --help`.
extern const char kToolUsage[];

// `vexocrypt --help`: where the key comes from.
extern const char kKeyText[];

// `vexocrypt --help`: --codepage.
extern const char kCodePageText[];

// `vexocrypt --help`: the exit codes.
extern const char kExitText[];

// The end of each verb's help but verify-cfg's and leftovers': where the sections that every verb
// shares are (in `vexocrypt --help` alone).
extern const char kSharedPointer[];

// The end of the help of verify-cfg and leftovers.
extern const char kExitPointer[];

// encrypt and decrypt: the forms, and how files and standard streams are written.
extern const char kFilesText[];

// After kFilesText for encrypt, and for decrypt:
extern const char kEncryptStreamText[];
extern const char kDecryptStreamText[];

// encrypt-cfg and decrypt-cfg: the input, the output and the format; then for each:
extern const char kCfgText[];
extern const char kEncryptCfgText[];
extern const char kDecryptCfgText[];

// verify-cfg: its usage line and what it does.
extern const char kVerifyUsage[];
extern const char kVerifyText[];

// leftovers: what it lists.
extern const char kLeftoversText[];

}  // namespace vexo::cli

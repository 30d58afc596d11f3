/*
 * Holds the wording of the tool's help as constant texts, one for each section, so that the help
 * of a verb can be put together from the sections that concern it. They are written as logical
 * lines in the form that cli/help_layout.h describes: "\n" ends a paragraph or an entry, and the
 * breaks between the literals mean nothing. A literal that continues a line therefore needs its
 * space at the end of the one before. Two spaces in a row inside a paragraph would be taken for
 * the gap of an entry and move its further lines.
 */
#include "cli/help_texts.h"

namespace vexo::cli {

// Ends without "\n", and LayOut keeps it so: whatever is to follow on a new line needs a line end
// in between. The same holds for kExitText, kSharedPointer and kExitPointer. A const array is
// local to its source file unless an extern declaration comes before it, so a new text needs one
// in the header to be used elsewhere.
const char kDescription[] =
    "Encrypts and decrypts files and configuration strings with DES in the legacy layout. DES is broken and should "
    "not be used any more; this tool exists to read and write the legacy format only. See vexocrypt(1) for the "
    "formats.";

// The further lines start with seven spaces, the width of "Usage: ", so that the commands stand
// under each other. The line for verify-cfg is repeated in kVerifyUsage; a change of its options
// belongs in both.
const char kToolUsage[] =
    "Usage: vexocrypt encrypt|decrypt [OPTIONS] SOURCE [DEST]\n"
    "       vexocrypt encrypt|decrypt [OPTIONS] --in-place FILE...\n"
    "       vexocrypt encrypt|decrypt [OPTIONS] --out-dir DIR FILE...\n"
    "       vexocrypt encrypt-cfg|decrypt-cfg [OPTIONS]\n"
    "       vexocrypt verify-cfg [--in FILE] [--format FORMAT] [--quiet]\n"
    "       vexocrypt leftovers [--delete] [DIR...]\n"
    "       vexocrypt VERB --help\n";

const char kKeyText[] =
    "Key, from the first of these that is there (every verb but verify-cfg and leftovers):\n"
    "  --key-file FILE  the file's bytes, without one trailing LF or CRLF; a file of more than 4096 bytes is "
    "refused\n"
    "  --key TEXT       the text itself; VISIBLE TO OTHER LOCAL USERS in the process list; not with --key-file\n"
    "  VEXOCRYPT_KEY    the environment variable; set but empty counts as not set\n"
    "  a prompt         on the terminal, without echo, also when standard input is a pipe; encrypting asks twice; "
    "two different keys, or Ctrl-D, stop it (exit 2)\n"
    "  The first 8 characters count, a shorter key is completed with \"?\". The empty key, \"????????\", is used "
    "only when given as such (--key '', an empty key file, an empty line at the prompt), with a warning.\n";

// The examples show that the key byte comes from the UTF-16 unit and not from the code page: the
// euro sign is the byte 80 in 1252, but the low byte of U+20AC is AC. In 936 two bytes, D6 D0,
// make one unit, so such a character takes one of the eight places and not two.
const char kCodePageText[] =
    "Keys with characters outside ASCII (--codepage CP):\n"
    "  A Windows host hands the key over as bytes in its ANSI code page, and the DES key is the low byte of each of "
    "the first 8 UTF-16 units made of them. --codepage CP reads the key (text in this system's encoding: UTF-8 on "
    "Linux) as a host with the ANSI code page CP would hand it over: converted to CP, then to UTF-16. Examples:\n"
    "    --codepage 1252  the euro sign is the byte 80 there, the unit U+20AC: key byte AC\n"
    "    --codepage 936   U+4E2D (zhong) is the bytes D6 D0, the unit U+4E2D: key byte 2D\n"
    "  A key with a character that CP does not have is refused. Without --codepage the key's bytes are read as "
    "UTF-8 (a byte that is not part of valid UTF-8 counts as itself).\n";

// Each code is one entry, however long, with its text at column 5. What PlanFileJobs refuses with
// UsageError is listed under 2, where nothing has been done yet; what shows only when files are
// touched is under 1, such as a key file that is too large. A new refusal needs its place in one
// of the two lists. The limits of 4096 bytes and 64 MiB repeat those in kKeyText, kCfgText and
// kVerifyText.
const char kExitText[] =
    "Exit codes:\n"
    "  0  success (verify-cfg: the checksum matches)\n"
    "  1  the operation failed, or any of several files did: a file missing or unreadable (the key file, --in and "
    "--files-from included), a key file over 4096 bytes or an input of the cfg verbs over 64 MiB, input that is not "
    "valid hex or base64, a failure the library reports, standard input or output failing, bytes refused on a "
    "terminal, a DEST kept by --no-clobber, a SOURCE that changed while it was read, a folder that -r or leftovers "
    "cannot read; a line on standard error says which and why\n"
    "  2  usage error, and nothing done: no verb or an unknown one; an unknown option (-in and -out among them) or "
    "one of another verb; SOURCE missing, an extra operand, an empty one, an operand where none is taken, a FILE "
    "without a file name for --out-dir; an option given twice or without its value, a value given to a flag; a bad "
    "--format, --codepage or --jobs; --in-place with --out-dir; - with --in-place, --out-dir or --delete-source; "
    "--no-clobber in place; --recursive or --files-from without --in-place or --out-dir; --null without "
    "--files-from; --key-file with --key; no key, a key that the code page cannot hold, two different keys typed, "
    "the end of input at the prompt; a key option given to verify-cfg\n"
    "  3  decrypt-cfg, verify-cfg: the checksum does not match";

// Sends the reader to the tool's general help for the key, the code page and the exit codes, so
// that help has to keep showing kKeyText, kCodePageText and kExitText.
const char kSharedPointer[] =
    "The key (--key-file, --key, VEXOCRYPT_KEY, the prompt), --codepage and the exit codes: vexocrypt --help. "
    "The formats: vexocrypt(1).";

// The shorter pointer, without the key: it fits verbs that take none, which kKeyText names as
// verify-cfg and leftovers.
const char kExitPointer[] = "The exit codes: vexocrypt --help.";

// The first entries describe the forms that PlanFileJobs tells apart, and the report lines quoted
// are those of RunFileJobs, so a change there has to be made here too. The entries have their text
// at column 25. LayOut accepts a gap up to half the width, so below a width of 50 their further
// lines fall back to the indentation of two. The 0-7 bytes held back are what is left over from
// whole 8-byte blocks: of 20 bytes read, 16 can be enciphered and 4 wait for more input or its
// end.
const char kFilesText[] =
    "Files:\n"
    "  SOURCE DEST            write the result to DEST (replaced if it exists); SOURCE is kept unless "
    "--delete-source is given. A missing folder of DEST is made, one level only, and said so (\"vexocrypt: created "
    "folder DIR\", not with --quiet). A new DEST gets the permission bits of SOURCE without the umask, as cp gives "
    "them\n"
    "  --delete-source        refused for a SOURCE that is a symbolic link (it would leave the file it names), or "
    "that has other hard links (unless --break-links: they keep the bytes)\n"
    "  SOURCE                 replace SOURCE by its result; nothing is written to standard output (SOURCE - does "
    "that), and when standard output is not a terminal a warning says so, unless --in-place or --quiet is given. A "
    "read-only SOURCE, or one with other hard links (unless --break-links), is refused\n"
    "  --in-place FILE...     each FILE as SOURCE alone\n"
    "  --out-dir DIR FILE...  each FILE into DIR, under its own file name; DIR must exist\n"
    "  --files-from LIST      with --in-place or --out-dir: more FILEs, one a line of the file LIST (- for "
    "standard input), after those of the command line; a CR before a line end is dropped, empty lines are skipped. "
    "With -0 each name ends in a NUL byte instead, as find -print0 writes them. A list without a name does nothing\n"
    "  -n, --no-clobber       with DEST or --out-dir: a DEST that exists (a link to nothing too) is kept untouched "
    "and reported, \"DEST: exists; kept\", also one that appears while the job runs; the other files are still "
    "done\n"
    "  -r, --recursive        with --in-place or --out-dir: a FILE that is a folder stands for the files of its "
    "tree, in name order; --out-dir mirrors the tree as cp -r would (DIR/FOLDER/SUB/NAME, folders made as needed) "
    "and skips DIR itself. Symbolic links in the tree are skipped, and said so (\"PATH: skipped (...)\", not with "
    "--quiet); no folder is walked twice\n"
    "  With --in-place and --out-dir each file is reported on standard error, \"a.bin: encrypted\" (not with "
    "--quiet); a file that fails is reported and the others are still done. The forms for one file say nothing on "
    "success. A file of 16 MiB or more (several files: that much in all) shows a progress line while it runs, when "
    "standard error is a terminal: how much is done, the rate and the time left.\n"
    "  -j N runs up to N files at once, and shares a file's blocks among the threads left; the files and the report "
    "come out as with -j 1, one file after the other, and a file waits for every earlier one that names the same "
    "file or destination. On a full disk too: a file is written at once with others only where the free room holds "
    "all their results, else after the files before it (unless something else fills the disk).\n"
    "  A result is written beside the file it replaces, flushed, and then takes its place in one step: a failure, "
    "Ctrl-C or a signal leaves every file as it was. Links are followed. A SOURCE that changes while it is read "
    "(another program appends to it) is neither replaced nor deleted: \"SOURCE: changed while it was being "
    "encrypted\" (exit 1). A signal that comes while a result takes its place, or after, with nothing else under "
    "way, waits: the tool ends with the outcome it has, 0 when every file was done.\n"
    "Standard input and output (-):\n"
    "  - as SOURCE reads standard input, - as DEST writes standard output, and SOURCE - alone means - -, a filter: "
    "\"cat a | vexocrypt encrypt - > a.enc\". A file named - is ./-. Not with --in-place, --out-dir or "
    "--delete-source. The bytes stream through in pieces that -j N threads encipher while one reads ahead and one "
    "writes them in order, the last 0-7 held back until the input ends. A file on standard input (< FILE) is read "
    "from where it stands, as cat would read it; into a file DEST it runs as SOURCE DEST. The result takes a file "
    "DEST's place in one step as above, but standard output has had what came before a failure (exit 1, a line "
    "naming standard input or output and why). A new DEST gets the permission bits of SOURCE, or of standard input "
    "when that is a file, without the umask. A stream shows the progress line too: with its size when standard "
    "input is a file, counting the bytes once 16 MiB have passed when it is a pipe.\n";

// Has no heading of its own: it reads as a further paragraph under "Standard input and output
// (-)", the last section of kFilesText, and has to come right after it.
const char kEncryptStreamText[] =
    "  Encrypted bytes are refused on a terminal, before anything is read: redirect standard output (> FILE), or "
    "give --to-terminal.\n";

// The counterpart of kEncryptStreamText for decrypt, in the same place after kFilesText.
const char kDecryptStreamText[] = "  Decrypted bytes go to a terminal too.\n";

// Holds what both directions share; kEncryptCfgText or kDecryptCfgText continues it. The checksum
// comes on top of the length: a string of 20 bytes gives 32 + 20 = 52 bytes raw, and 104 digits
// with --format hex.
const char kCfgText[] =
    "Configuration strings:\n"
    "  The input (standard input, or --in FILE) is read whole; the result goes to standard output or --out FILE. "
    "An encrypted string is the 32 uppercase hex digits of the MD5 of the cipher "
    "bytes, then the cipher bytes: binary, so --format hex or base64 gives a line of text instead (encrypt-cfg "
    "writes it, decrypt-cfg reads it). --in - and --out - are standard input and output; a file named - is ./-. A "
    "new --out FILE gets the permission bits of the input, when that is a file, without the umask. At most 64 MiB "
    "of input are read: more is refused.\n";

// Continues kCfgText without a heading. Of a string of 20 bytes the first 16 are encrypted and the
// last 4 stay readable; one of 5 bytes stays readable as a whole.
const char kEncryptCfgText[] =
    "  The last 1-7 bytes of a string (all of one shorter than 8) are not encrypted: the format copies what follows "
    "the last whole 8-byte block as it is, and a warning says so (not with --quiet). Raw output is refused on a "
    "terminal, before anything is read: use --format hex, or give --to-terminal.\n";

// Continues kCfgText without a heading. The checksum is taken over the cipher bytes, so it matches
// whatever key is given; that is why a wrong key shows only in the result and has no exit code.
const char kDecryptCfgText[] =
    "  A checksum that does not match gives exit code 3; when raw input is wholly hex or base64 text a hint names "
    "the --format it needs. A wrong key is no failure, it gives other bytes: a result with control characters is "
    "refused on a terminal (redirect standard output, > FILE, or give --to-terminal).\n";

// The same words as the verify-cfg line of kToolUsage, with "Usage: " in place of the indentation.
const char kVerifyUsage[] = "Usage: vexocrypt verify-cfg [--in FILE] [--format FORMAT] [--quiet]\n";

// Stands by itself, with its own heading, and so repeats the limit of 64 MiB and the form of the
// checksum from kCfgText; the two have to agree. Exit code 3 and the hint are the same as for
// decrypt-cfg, because the input is decoded in the same way.
const char kVerifyText[] =
    "Checking a configuration string:\n"
    "  The input (standard input, or --in FILE) is read whole, up to 64 MiB (more is refused), and decoded as "
    "decrypt-cfg reads it. It is intact when its first 32 bytes are the 32 uppercase hex digits of the MD5 of the "
    "cipher bytes after them; that needs no key, and none is taken. An intact string is reported on standard error "
    "as \"FILE: checksum intact\" (\"-: ...\" for standard input), not with --quiet, and gives exit code 0; a "
    "mismatch is reported as decrypt-cfg reports it, with exit code 3, and a hint when raw input is wholly hex or "
    "base64 text. Nothing is written to standard output.\n";

// The 17 digits are four for the year, two each for month, day, hour, minute and second, and three
// for the milliseconds. A name with 13 as its month has the right length but is not listed, since
// no clock gives it. The pattern has to stay the one under which results are really written, or
// files left behind would no longer match this description.
const char kLeftoversText[] =
    "Leftovers:\n"
    "  A job writes its result beside the file it replaces, as tmp_STAMP_NAME (STAMP the 17 digits "
    "yyyyMMddhhmmsszzz of its start), and that file stays when the process is killed or the power fails before the "
    "result took its place. leftovers lists the files of that form in each DIR (default: the current folder), one a "
    "line, \"DIR/tmp_STAMP_NAME: left over; NAME is there\" or \"...; no NAME\"; --delete deletes them too (\"; "
    "deleted\"). Only a regular file with no other hard link whose STAMP is a date and time a clock gives is one; "
    "one that a running job holds is \"in use by a running job\", and kept. No other file is touched. A DIR that "
    "cannot be read, or a file that cannot be checked or deleted, gives exit code 1.\n";

}  // namespace vexo::cli

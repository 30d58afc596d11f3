#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <istream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <vector>

#include "cli/codepage.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/file_verbs.h"
#include "cli/files.h"
#include "cli/help_layout.h"
#include "cli/help_texts.h"
#include "cli/key.h"
#include "cli/leftovers.h"
#include "cli/pipes.h"
#include "cli/shown_name.h"
#include "cli/text_format.h"
#include "cli/tree_jobs.h"
#include "library/crypt_unit.h"
#include "library/messages.h"
#include "platform/platform.h"

namespace vexo::cli {

using platform::SystemErrorText;

namespace {

// Form of the encrypted side of a configuration string. ReadEncrypted takes whatever is neither
// Raw nor Hex as Base64, so a new value needs a branch there as well as in ParseFormat and
// RunCfgVerb.
enum class Format { Raw, Hex, Base64 };

// What the command line asks for.
struct Command {
    std::string verb;
    bool encrypt = false;
    bool cfg = false;
    std::vector<std::string> operands;     // encrypt, decrypt
    std::optional<std::string> filesFrom;  // --files-from: more operands, from this file
    bool null = false;                     // -0: its names end in NUL bytes
    bool inPlace = false;
    std::optional<std::string> outDir;
    bool deleteSource = false;
    bool breakLinks = false;
    bool noClobber = false;                      // -n
    bool recursive = false;                      // -r
    std::optional<unsigned> jobs;                // -j; else the processors the process may use
    std::optional<std::string> inPath, outPath;  // encrypt-cfg, decrypt-cfg
    std::string formatName = "raw";
    Format format = Format::Raw;
    KeySources key;
    std::optional<std::uint32_t> codePage;
    bool quiet = false;
    bool toTerminal = false;  // --to-terminal: binary output goes to a terminal too
    bool verify = false;      // verify-cfg: the checksum only, no key
    bool leftovers = false;   // leftovers: the operands are its folders
    bool deleteLeft = false;  // leftovers --delete
};

// Where CLI11 stores the values; options of the same name share one field, as only one verb runs.
struct Values {
    std::vector<std::string> operands;
    std::string outDir, inPath, outPath, keyFile, keyText, codePage, jobs, filesFrom;
    std::string format = "raw";
    bool inPlace = false, deleteSource = false, breakLinks = false, quiet = false, deleteLeft = false;
    bool noClobber = false, recursive = false, null = false, toTerminal = false;
};

// CLI11's help with the usage lines first and written out in full, as CLI11 would print only
// "[OPTIONS] FILE..." for every form, and an option's names as "-q, --quiet".
class HelpFormatter : public CLI::Formatter {
public:
    // Has to be called for an app before its help is printed; an app without an entry gets CLI11's
    // own usage line.
    void SetUsage(const CLI::App* app, std::string usage) { usage_[app] = std::move(usage); }

    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string names = CLI::Formatter::make_option_name(option, positional);
        if (positional) return names;
        for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2))
            names.replace(at, 1, ", ");
        return names;
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        const auto it = usage_.find(app);
        return it != usage_.end() ? it->second : CLI::Formatter::make_usage(app, std::move(name));
    }

    // Sub is the mode for a subcommand listed in full inside its parent's help, which has a layout
    // of its own. Otherwise the parts are put together here in a fixed order: usage, description,
    // operands, options, verbs and footer.
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               make_subcommands(app, mode) + "\n" + make_footer(app);
    }

private:
    // The addresses serve as keys and are not followed, so the map owns no app and needs none to
    // be alive for a lookup.
    std::map<const CLI::App*, std::string> usage_;
};

// The key options, and --quiet, whose meaning `quiet` says for the verb.
void AddCommonOptions(CLI::App& verb, Values& v, const char* quiet) {
    verb.add_option("--key-file", v.keyFile, "Read the key from FILE (one trailing LF or CRLF removed)")
        ->type_name("FILE");
    verb.add_option("--key", v.keyText,
                    "The key itself; VISIBLE TO OTHER LOCAL USERS (process list); not with --key-file")
        ->type_name("TEXT");
    verb.add_option("--codepage", v.codePage, "Read the key as a host with ANSI code page CP would (1252, 936, ...)")
        ->type_name("CP");
    verb.add_flag("-q,--quiet", v.quiet, quiet);
}

void AddFileVerb(CLI::App& app, HelpFormatter& help, Values& v, const char* name, const char* summary) {
    CLI::App* verb = app.add_subcommand(name, summary)->group("Commands")->allow_extras();
    const std::string n = name;
    help.SetUsage(verb, "Usage: vexocrypt " + n + " [OPTIONS] SOURCE [DEST]\n       vexocrypt " + n +
                            " [OPTIONS] --in-place FILE...\n       vexocrypt " + n +
                            " [OPTIONS] --out-dir DIR FILE...\n");
    verb->add_option("FILE", v.operands,
                     "SOURCE [DEST] (- for standard input or output), or the FILEs of --in-place and --out-dir")
        ->type_name("");
    verb->add_flag("-i,--in-place", v.inPlace, "Replace each FILE by its result");
    verb->add_option("--out-dir", v.outDir, "Write each FILE's result to DIR/NAME, NAME its file name")
        ->type_name("DIR");
    verb->add_option("--files-from", v.filesFrom,
                     "With --in-place or --out-dir: more FILEs, one a line of the file LIST (-: standard input)")
        ->type_name("LIST");
    verb->add_flag("-0,--null", v.null, "With --files-from: each name of LIST ends in a NUL byte (find -print0)");
    verb->add_flag("--delete-source", v.deleteSource,
                   "With DEST or --out-dir: delete SOURCE once DEST holds the result (not a link)");
    verb->add_flag("-n,--no-clobber", v.noClobber, "With DEST or --out-dir: keep a DEST that exists, and say so");
    verb->add_flag("-r,--recursive", v.recursive, "With --in-place or --out-dir: a folder stands for its tree's files");
    verb->add_flag("--break-links", v.breakLinks,
                   "In place, --delete-source: a file that has other hard links too (they keep the bytes)");
    verb->add_option("-j,--jobs", v.jobs,
                     "Up to N files at once, a file's blocks or a stream's pieces on the threads left (default: "
                     "the usable processors)")
        ->type_name("N");
    if (n == "encrypt")
        verb->add_flag("--to-terminal", v.toTerminal,
                       "With - as DEST: write to standard output even when it is a terminal");
    AddCommonOptions(*verb, v, "Errors only: no line for each file done, no warning, no progress");
    verb->footer(std::string(kFilesText) + (n == "encrypt" ? kEncryptStreamText : kDecryptStreamText) + "\n" +
                 kSharedPointer);
}

// The configuration-string verbs; verify-cfg takes neither --out nor a key.
void AddCfgVerb(CLI::App& app, HelpFormatter& help, Values& v, const char* name, const char* summary,
                const char* formatHelp) {
    const std::string_view n = name;
    const bool verify = n == "verify-cfg";
    CLI::App* verb = app.add_subcommand(name, summary)->group("Commands")->allow_extras();
    help.SetUsage(verb, verify ? kVerifyUsage : "Usage: vexocrypt " + std::string(name) + " [OPTIONS]\n");
    verb->add_option("--in", v.inPath, "Read the input from FILE instead of standard input (-: standard input)")
        ->type_name("FILE");
    if (!verify)
        verb->add_option("--out", v.outPath, "Write the output to FILE instead of standard output (-: standard output)")
            ->type_name("FILE");
    // The formats are shown as CLI11 shows a set of values, and checked by ParseFormat.
    verb->add_option("--format", v.format, formatHelp)
        ->check(CLI::Validator([](const std::string&) { return std::string(); }, "{raw,hex,base64}"))
        ->type_name("FORMAT");
    if (verify) {
        verb->add_flag("-q,--quiet", v.quiet, "Errors only: no line when the checksum matches");
        verb->footer(std::string(kVerifyText) + "\n" + kExitPointer);
        return;
    }
    const bool encrypt = n == "encrypt-cfg";
    verb->add_flag("--to-terminal", v.toTerminal,
                   encrypt ? "Write raw output to standard output even when it is a terminal"
                           : "Write the result to a terminal even when it holds control characters");
    AddCommonOptions(*verb, v,
                     encrypt ? "Errors only: no warning (about the key, or the bytes left unencrypted)"
                             : "Errors only: no warning about the key");
    verb->footer(std::string(kCfgText) + (encrypt ? kEncryptCfgText : kDecryptCfgText) + "\n" + kSharedPointer);
}

void AddLeftoversVerb(CLI::App& app, HelpFormatter& help, Values& v) {
    CLI::App* verb = app.add_subcommand("leftovers", "List, or delete, the temporary files of interrupted jobs")
                         ->group("Commands")
                         ->allow_extras();
    help.SetUsage(verb, "Usage: vexocrypt leftovers [--delete] [DIR...]\n");
    verb->add_option("DIR", v.operands, "The folders to look in (default: the current folder)")->type_name("");
    verb->add_flag("--delete", v.deleteLeft, "Delete each file listed");
    verb->footer(std::string(kLeftoversText) + "\n" + kExitPointer);
}

// The value of -j: a whole number, 1 or more.
unsigned ParseJobs(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and accepts no sign for an unsigned value, so " 4", "+4" and "-4"
    // fail. "4x" parses as 4 but stops before the end, and a number too large for unsigned sets
    // ec; the test below refuses both, as well as 0.
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || value == 0)
        throw UsageError("--jobs: '" + text + "' is no number of threads (1 or more)");
    return value;
}

// The value of --format.
Format ParseFormat(const std::string& text) {
    // The comparison is exact, so "HEX" is refused, and so is an empty value.
    if (text == "raw") return Format::Raw;
    if (text == "hex") return Format::Hex;
    if (text == "base64") return Format::Base64;
    throw UsageError("--format: '" + text + "' is no format (raw, hex or base64)");
}

// The option of `verb` that CLI11's `error` is about: the one whose name its message holds.
const CLI::Option* OptionOfError(const CLI::App& verb, const CLI::ParseError& error) {
    const std::string text = error.what();
    // CLI11's error carries no pointer to its option, so the message text is searched for each
    // name in turn; the first option with a match is the answer.
    for (const CLI::Option* option : verb.get_options()) {
        const std::string name = option->get_name();
        // An occurrence that turns out to be part of a longer name does not end the search: the
        // next one is looked for from one character further on.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            // The name has to end here. In "--key-file" the search for "--key" finds a match
            // followed by '-', so --key is passed over; a letter or digit rules a match out in the
            // same way.
            if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                return option;
        }
    }
    // Null tells UsageReason to fall back on CLI11's own wording.
    return nullptr;
}

// CLI11's refusal of the command line in the tool's own words, naming the option concerned.
// The refusals of what CLI11 is left to check: an option without its value, a value given to a
// flag. Everything else the tool checks itself once CLI11 has parsed (see Parse).
std::string UsageReason(const CLI::App& verb, const CLI::ParseError& error) {
    const CLI::Option* option = OptionOfError(verb, error);
    if (option != nullptr) {
        const std::string name = option->get_name();
        // The largest expected count separates the two kinds: above 0 the option takes a value,
        // and 0 marks a flag. The class of the exception says what went wrong with it.
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && option->get_expected_max() > 0)
            return name + ": a value is missing (" + name + " " + option->get_type_name() + ")";
        if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr && option->get_expected_max() == 0)
            return name + ": a flag takes no value";
    }
    std::string reason = error.what();  // not expected: still one line
    // CLI11 may put several lines into one message, while a reason is reported as a single line
    // after the prefix.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

// What CLI11 left over from the command line, `args`: the first of them in their order is
// refused, an option that `verb` does not take or an operand where it takes none. CLI11 also
// keeps the "--" that ends the options, which is no refusal.
void RefuseLeftOver(const CLI::App& app, const CLI::App& verb, std::span<const char* const> args) {
    // The argument true includes what the verb itself left over, not just what the tool did.
    std::vector<std::string> left = app.remaining(true);
    std::erase(left, "--");
    if (left.empty()) return;
    std::string first = left.front();  // a part of a cluster of short options ("-qx") is no argument
    bool options = true;
    // Walks the command line as typed, because an argument's position relative to "--" decides how
    // it is named. The first argument is the verb and is skipped; Parse has already refused an
    // empty command line.
    for (const std::string arg : args.subspan(1)) {
        if (options && arg == "--") {
            options = false;
        } else if (std::find(left.begin(), left.end(), arg) != left.end()) {
            first = options ? arg : "";
            // After "--" even a word with dashes is an operand: "verify-cfg -- --key" is refused
            // as the operand '--key', not as a key option.
            if (!options) throw UsageError(verb.get_name() + " takes no operand '" + arg + "'");
            break;
        }
    }
    // A lone "-" stands for a standard stream, so it is reported as an operand and not as an
    // option.
    if (first.starts_with('-') && first.size() > 1) {
        // Cuts off a value attached with '=', so that "--colour=red" is named as '--colour' and
        // "--key=TEXT" does not repeat the key in the message.
        const std::string option = first.substr(0, first.find('='));
        if (verb.get_name() == "verify-cfg" && (option == "--key" || option == "--key-file" || option == "--codepage"))
            throw UsageError("verify-cfg takes no key ('" + option + "'): the checksum is checked without one");
        throw UsageError(verb.get_name() + " takes no option '" + option + "'");
    }
    throw UsageError(verb.get_name() + " takes no operand '" + first + "'");
}

// openssl's -in and -out, which CLI11 would read as clusters of short options (-i -n): refused
// with what the verb takes instead.
void RefuseOpensslOptions(const std::string& verb, std::span<const char* const> args) {
    const bool files = verb == "encrypt" || verb == "decrypt";
    const bool cfg = verb == "encrypt-cfg" || verb == "decrypt-cfg" || verb == "verify-cfg";
    if (!files && !cfg) return;
    for (const std::string arg : args.subspan(1)) {
        if (arg == "--") return;
        const std::string name = arg.substr(0, arg.find('='));
        if (name != "-in" && name != "-out") continue;
        const std::string refused = "unknown option '" + name + "'; ";
        if (files) throw UsageError(refused + "give SOURCE and DEST as operands (vexocrypt " + verb + " SOURCE DEST)");
        if (name == "-in" || verb != "verify-cfg")
            throw UsageError(refused + "the file is given as -" + name + " FILE");
    }
}

// Value options given more than once: the tool takes none of them twice.
void RefuseRepeated(const CLI::App& verb) {
    // An expected maximum of 0 is a flag, which may be repeated, and the FILE and DIR operands
    // expect more than one item. What remains are options with a single value, of which TakeLast
    // would silently keep the last.
    for (const CLI::Option* option : verb.get_options())
        if (option->get_expected_max() > 0 && option->get_items_expected_max() == 1 && option->count() > 1)
            throw UsageError(option->get_name() + ": given more than once");
}

// Parses `args` into `c`. Answers false after writing the help or the version asked for.
// `verbName` receives the verb as soon as it is known, for the hint after a usage error.
bool Parse(std::span<const char* const> args, Command& c, std::string& verbName, const ToolIo& io) {
    Values v;
    CLI::App app{kDescription, kProgram};
    // Options begin with "-" or "--" on every system: CLI11 would also take "/q" for -q on
    // Windows, and a root-relative operand such as /data/p.bin for an option. The verbs inherit
    // this when they are added.
    app.allow_windows_style_options(false);
    auto help = std::make_shared<HelpFormatter>();
    help->label("Positionals", "Operands");
    help->column_width(24);
    help->SetUsage(&app, kToolUsage);
    app.formatter(help);                                        // before the verbs, which take it over
    app.set_help_flag("-h,--help", "Show this help and exit");  // the verbs take it over
    app.set_version_flag("--version", std::string(kProgram) + " " + VEXO_VERSION, "Show the version and exit");
    app.require_subcommand(1);
    // The tool and its verbs keep what they do not take (the operands after "--" too) for
    // RefuseLeftOver, and the last of a value given twice for RefuseRepeated, which word the
    // refusal themselves.
    app.allow_extras();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.footer(std::string(kKeyText) + "\n" + kCodePageText + "\n" + kExitText);
    AddFileVerb(app, *help, v, "encrypt", "Encrypt files: SOURCE into DEST, in place, or several");
    AddFileVerb(app, *help, v, "decrypt", "Decrypt files: SOURCE into DEST, in place, or several");
    AddCfgVerb(app, *help, v, "encrypt-cfg", "Encrypt a configuration string",
               "Form of the encrypted output (default raw; hex is uppercase)");
    AddCfgVerb(app, *help, v, "decrypt-cfg", "Decrypt an encrypted configuration string",
               "Form of the encrypted input (default raw; hex in either case; lines may be wrapped)");
    AddCfgVerb(app, *help, v, "verify-cfg", "Check an encrypted configuration string's checksum, no key",
               "Form of the encrypted input (default raw; hex in either case; lines may be wrapped)");
    AddLeftoversVerb(app, *help, v);

    // Said plainly here, as CLI11 only reports that a subcommand is required.
    constexpr char kVerbs[] = "encrypt, decrypt, encrypt-cfg, decrypt-cfg, verify-cfg or leftovers";
    if (args.empty()) throw UsageError(std::string("no verb: use ") + kVerbs);
    const std::string first = args.front();
    const auto named = [&](const CLI::App* verb) { return verb->get_name() == first; };
    if (!app.get_subcommands(named).empty())
        verbName = first;
    else if (!first.starts_with('-'))
        throw UsageError("unknown verb '" + first + "': use " + kVerbs);
    else if (const std::string name = first.substr(0, first.find('='));
             name != "--help" && name != "-h" && name != "--version")
        throw UsageError("unknown option '" + name + "': a verb comes first: " + kVerbs);
    RefuseOpensslOptions(verbName, args);

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(std::make_reverse_iterator(args.end()), std::make_reverse_iterator(args.begin()));
    try {
        app.parse(reversed);
    } catch (const CLI::Success& e) {  // --help, --version
        std::ostringstream text;
        app.exit(e, text, io.err);
        const bool terminal = io.outIsTerminal();
        io.out << LayOut(text.str(), HelpWidth(terminal, terminal && io.outColumns ? io.outColumns() : 0))
               << std::flush;
        return false;
    } catch (const CLI::ParseError& e) {
        const auto verbs = app.get_subcommands();
        throw UsageError(UsageReason(verbs.empty() ? app : *verbs.front(), e));
    }

    const CLI::App& verb = *app.get_subcommands().front();
    RefuseLeftOver(app, verb, args);
    RefuseRepeated(verb);
    auto given = [&](const char* option, const std::string& value) {
        return verb.count(option) > 0 ? std::optional<std::string>(value) : std::nullopt;
    };
    c.verb = verb.get_name();
    if (c.verb == "leftovers") {
        c.leftovers = true;
        c.operands = v.operands;
        c.deleteLeft = v.deleteLeft;
        return true;
    }
    c.encrypt = c.verb.starts_with("encrypt");
    c.cfg = c.verb.ends_with("-cfg");
    c.verify = c.verb == "verify-cfg";
    c.deleteSource = v.deleteSource;
    c.breakLinks = v.breakLinks;
    c.formatName = v.format;
    c.format = ParseFormat(v.format);
    c.quiet = v.quiet;
    c.toTerminal = v.toTerminal;
    if (c.cfg) {
        // "-" is standard input or output, as no option at all.
        const auto file = [](std::optional<std::string> path) { return path == kStandardStream ? std::nullopt : path; };
        c.inPath = file(given("--in", v.inPath));
        if (c.verify) return true;  // no --out, no key
        c.outPath = file(given("--out", v.outPath));
    } else {
        c.operands = v.operands;
        c.inPlace = v.inPlace;
        c.outDir = given("--out-dir", v.outDir);
        if (verb.count("--jobs") > 0) c.jobs = ParseJobs(v.jobs);
        c.noClobber = v.noClobber;
        c.recursive = v.recursive;
        if (c.noClobber && (c.inPlace || (!c.outDir && c.operands.size() == 1)))
            throw UsageError(
                "--no-clobber keeps an existing DEST: it takes SOURCE DEST or --out-dir DIR, not in place");
        if (c.recursive && !c.inPlace && !c.outDir) throw UsageError("--recursive takes --in-place or --out-dir DIR");
        // A list of names is never SOURCE DEST: a second name would be written over.
        c.filesFrom = given("--files-from", v.filesFrom);
        c.null = v.null;
        if (c.filesFrom && !c.inPlace && !c.outDir) throw UsageError("--files-from takes --in-place or --out-dir DIR");
        if (c.null && !c.filesFrom) throw UsageError("--null takes --files-from LIST");
    }
    c.key = {.keyFile = given("--key-file", v.keyFile), .keyText = given("--key", v.keyText)};
    if (c.key.keyFile && c.key.keyText) throw UsageError("--key-file and --key exclude each other: give one key");
    if (verb.count("--codepage") > 0) c.codePage = ParseCodePage(v.codePage);
    return true;
}

// The key as the library is to receive it: from its source, through --codepage when given.
// The warnings are about the key actually used.
std::string ResolveKeyFor(const Command& c, const std::optional<HostCodePage>& page, const ToolIo& io) {
    // The encrypt flag goes along because, as the help says, the prompt asks twice when
    // encrypting.
    const Key key = ResolveKey(c.key, c.encrypt, io);
    if (!c.quiet && key.origin == Key::Origin::KeyOption)
        io.err << kProgram << ": warning: --key puts the key on the command line, where other local users can see it\n";
    // Judged on the bytes as they came from the source, before --codepage converts them.
    if (!c.quiet && key.IsEmpty()) io.err << kProgram << ": warning: the key is empty, which means \"????????\"\n";
    return page ? page->KeyFor(key.bytes) : key.bytes;
}

// Encrypted bytes would garble a terminal (and could not be typed back): they are refused there
// before anything is read, `instead` saying what to do, unless --to-terminal asks for them.
void RefuseTerminalOutput(const Command& c, const ToolIo& io, const std::string& instead) {
    if (!c.toTerminal && io.outIsTerminal())
        throw ToolFailure("standard output is a terminal: encrypted bytes are not written there; " + instead);
}

// The names of a --files-from list: one a line (a CR before the line end dropped), or each
// ended by a NUL byte; empty ones skipped.
std::vector<std::string> NamesOfList(const std::string& list, bool null) {
    std::vector<std::string> names;
    const char end = null ? '\0' : '\n';
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t stop = std::min(list.find(end, at), list.size());
        std::string name = list.substr(at, stop - at);
        if (!null && name.ends_with('\r')) name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
        at = stop + 1;
    }
    return names;
}

// The operands of encrypt and decrypt: the command line's, then those of --files-from.
std::vector<std::string> OperandsOf(const Command& c, const ToolIo& io) {
    std::vector<std::string> operands = c.operands;
    if (!c.filesFrom) return operands;
    std::string list;
    if (*c.filesFrom == kStandardStream) {
        list.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
        if (io.in.bad()) throw ToolFailure("cannot read standard input");
    } else {
        // A list is as long as the batch it names: no limit but memory.
        list = ReadWholeFile(*c.filesFrom, "list file", std::numeric_limits<std::size_t>::max());
    }
    for (auto& name : NamesOfList(list, c.null)) operands.push_back(std::move(name));
    return operands;
}

int RunStreamVerb(const Command& c, const StreamJob& job, const ToolIo& io, std::string& where) {
    where = c.verb;
    if (c.encrypt && !job.destination) RefuseTerminalOutput(c, io, "redirect it (> FILE) or name a DEST");
    std::optional<HostCodePage> page;
    if (c.codePage) page.emplace(*c.codePage);
    const std::string key = ResolveKeyFor(c, page, io);
    where.clear();  // the failures name the file or the standard stream concerned
    return RunStreamJob(job, c.encrypt, key, page ? &*page : nullptr, io);
}

int RunFileVerb(const Command& c, const ToolIo& io, std::string& where) {
    where = c.verb;
    const std::vector<std::string> operands = OperandsOf(c, io);
    if (c.filesFrom && operands.empty()) return kExitSuccess;  // an empty list: nothing to do
    where.clear();
    std::vector<FileJob> jobs =
        PlanFileJobs(c.recursive ? WithoutTrailingSeparators(operands) : operands, c.inPlace, c.outDir);
    if (auto stream = PlanStreamJob(operands, c.inPlace, c.outDir.has_value(), c.deleteSource)) {
        stream->keepExisting = c.noClobber;
        stream->threads = c.jobs.value_or(0);
        stream->quiet = c.quiet;
        return RunStreamVerb(c, *stream, io, where);
    }
    const bool several = c.inPlace || c.outDir;
    // One file: its failures before the first job (no key, say) name it as the library's do.
    where = several ? c.verb
                    : c.verb + " " + ShownName(jobs[0].source) +
                          (jobs[0].inPlace ? "" : " -> " + ShownName(jobs[0].destination));
    std::optional<HostCodePage> page;
    if (c.codePage) page.emplace(*c.codePage);
    const std::string key = ResolveKeyFor(c, page, io);
    if (c.outDir && !platform::DirectoryExists(*c.outDir)) {
        where = ShownName(*c.outDir);
        throw ToolFailure(platform::FileExists(*c.outDir) ? "Not a directory" : "No such file or directory");
    }
    where.clear();  // each job reports itself
    const bool walked = !c.recursive || ExpandFolders(jobs, c.outDir, c.quiet, io);
    const FileRun run{.encrypt = c.encrypt,
                      .deleteSource = c.deleteSource,
                      .breakLinks = c.breakLinks,
                      .keepExisting = c.noClobber,
                      .outDir = c.outDir.has_value(),
                      .report = several,
                      .quiet = c.quiet,
                      .threads = c.jobs ? *c.jobs : 0,
                      .key = key,
                      .codePage = page ? &*page : nullptr};
    const int code = RunFileJobs(jobs, run, io);
    // "encrypt FILE > OUT", in the habit of filters, would leave OUT empty without a word.
    if (code == kExitSuccess && !several && jobs[0].inPlace && !c.quiet && !io.outIsTerminal())
        io.err << kProgram << ": warning: " << jobs[0].source
               << " replaced in place; nothing is written to standard output (use '" << jobs[0].source << " -')\n";
    return walked ? code : kExitFailure;
}

std::string ReadInput(const Command& c, const ToolIo& io) {
    if (c.inPath) return ReadWholeFile(*c.inPath, "input file", kCfgInputLimit);
    std::string bytes = ReadBounded(*io.in.rdbuf(), kCfgInputLimit, "standard input");
    if (io.in.bad()) throw ToolFailure("cannot read standard input");
    return bytes;
}

// An encrypted configuration string as decrypt-cfg and verify-cfg take it: read, and decoded
// from --format.
ByteString ReadEncrypted(const Command& c, const ToolIo& io) {
    ByteString input = ReadInput(c, io);
    // Raw input is passed on byte for byte, so a line end added after the string would count as
    // cipher bytes in the checksum.
    if (c.format == Format::Raw) return input;
    auto decoded = c.format == Format::Hex ? FromHex(input) : FromBase64(input);
    if (!decoded) throw ToolFailure("the input is not valid " + c.formatName);
    // The explicit move spares a copy, as returning the content of an optional would not move it
    // by itself.
    return std::move(*decoded);
}

void WriteOutput(const Command& c, const ToolIo& io, const std::string& bytes) {
    if (c.outPath) return WriteWholeFile(*c.outPath, bytes, "output file", InputPermissions(c.inPath, io));
    io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    io.out.flush();
    if (!io.out) throw ToolFailure("cannot write standard output");
}

// The library's message in the terminal's encoding with its English sense, or the English sense
// alone when the terminal cannot show the message.
void ReportLibraryMessage(const std::string& where, MessageId message, const ToolIo& io) {
    const MessageText& text = TextOf(message);
    const std::string_view sense = text.english;
    io.err << kProgram << ": " << where << ": ";
    if (io.writeCp936(io.err, text.cp936))
        io.err << " (" << sense << ")\n";
    else
        io.err << sense << "\n";
}

// The --format that raw input needs when it is wholly text of one: hex, or else base64, that
// decodes to a checksum and at least one byte more. Nothing otherwise.
std::optional<std::string> TextFormatOf(const ByteString& input) {
    constexpr std::size_t kLeast = 33;
    if (const auto hex = FromHex(input); hex && hex->size() >= kLeast) return "hex";
    if (const auto base64 = FromBase64(input); base64 && base64->size() >= kLeast) return "base64";
    return std::nullopt;
}

// A configuration-string operation's failure: its message, and its exit code. A mismatch of raw
// input that is text of another --format, which would read as tampering, says so.
int ReportCfgFailure(const Command& c, const std::string& where, const CfgResult& result, const ByteString& input,
                     const ToolIo& io) {
    ReportLibraryMessage(where, result.message, io);
    if (result.status != CfgStatus::ChecksumMismatch) return kExitFailure;
    if (c.format == Format::Raw)
        if (const auto format = TextFormatOf(input))
            io.err << kProgram << ": hint: the input is " << *format << " text; read it with --format " << *format
                   << "\n";
    return kExitChecksum;
}

// Whether `bytes` hold a control character that a terminal would act on: those of C0 but tab,
// line feed and carriage return, and DEL.
bool HasControlBytes(const ByteString& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) {
        const auto c = static_cast<unsigned char>(b);
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    });
}

int RunCfgVerb(const Command& c, const ToolIo& io, std::string& where) {
    where = c.verb;
    if (c.encrypt && c.format == Format::Raw && !c.outPath)
        RefuseTerminalOutput(c, io, "use --format hex, or redirect it (> FILE)");
    std::optional<HostCodePage> page;
    if (c.codePage) page.emplace(*c.codePage);
    const std::string key = ResolveKeyFor(c, page, io);
    const Format format = c.format;
    const ByteString input = c.encrypt ? ReadInput(c, io) : ReadEncrypted(c, io);

    ByteString output;
    CfgResult result;
    {
        const HostCodePage::Scope scope(page ? &*page : nullptr);
        result = c.encrypt ? EncryptCfg(input, key, output) : DecryptCfg(input, key, output);
    }
    if (result.status != CfgStatus::Success) return ReportCfgFailure(c, where, result, input, io);

    // The format copies the bytes after the last whole block: "user=a;pw=b" leaves "w=b" as it is.
    if (const std::size_t tail = input.size() % 8; c.encrypt && tail != 0 && !c.quiet) {
        io.err << kProgram << ": warning: ";
        if (input.size() < 8)
            io.err << "the string is left as it is (" << tail << (tail == 1 ? " byte" : " bytes") << ")";
        else
            io.err << "the last " << tail << (tail == 1 ? " byte is" : " bytes are") << " left as they are";
        io.err << ": the format encrypts whole 8-byte blocks and copies the rest\n";
    }
    // A wrong key is no failure: its bytes could act on a terminal.
    if (!c.encrypt && !c.outPath && !c.toTerminal && io.outIsTerminal() && HasControlBytes(output))
        throw ToolFailure(
            "standard output is a terminal: the decrypted string holds control characters (as a wrong key gives), "
            "which are not written there; redirect it (> FILE)");
    if (c.encrypt && format == Format::Hex) output = ToHex(output) + "\n";
    if (c.encrypt && format == Format::Base64) output = ToBase64(output) + "\n";
    WriteOutput(c, io, output);
    return kExitSuccess;
}

// verify-cfg: the checksum alone, by the check that decrypt-cfg makes first, and reported as
// decrypt-cfg reports it.
int RunVerifyCfg(const Command& c, const ToolIo& io, std::string& where) {
    where = c.verb;
    const ByteString input = ReadEncrypted(c, io);
    const CfgResult result = CheckCfg(input);
    if (result.status != CfgStatus::Success) return ReportCfgFailure(c, where, result, input, io);
    if (!c.quiet) io.err << (c.inPath ? ShownName(*c.inPath) : "-") << ": checksum intact\n";
    return kExitSuccess;
}

// "vexocrypt: WHERE: " or "vexocrypt: " before a reason.
std::ostream& Prefix(const ToolIo& io, const std::string& where) {
    // Answers the stream, so that a handler can add its reason in the same statement; an empty
    // `where` leaves out the second part.
    io.err << kProgram << ": ";
    if (!where.empty()) io.err << where << ": ";
    return io.err;
}

}  // namespace

int RunTool(std::span<const char* const> args, const ToolIo& io) noexcept {
    std::string where;  // the operation under way, for the reason of a failure
    std::string verb;   // for the hint after a usage error
    try {
        Command c;
        if (!Parse(args, c, verb, io)) return kExitSuccess;
        if (c.leftovers) return RunLeftovers(c.operands, c.deleteLeft, io);
        if (c.verify) return RunVerifyCfg(c, io, where);
        return c.cfg ? RunCfgVerb(c, io, where) : RunFileVerb(c, io, where);
    } catch (const UsageError& e) {
        Prefix(io, where) << e.what() << "\nRun '" << kProgram << (verb.empty() ? "" : " " + verb)
                          << " --help' for usage.\n";
        return kExitUsage;
    } catch (const ToolFailure& e) {
        Prefix(io, where) << e.what() << "\n";
    } catch (const platform::PlatformError& e) {
        Prefix(io, where) << "failed: " << platform::SystemErrorText(e.code()) << "\n";
    } catch (const std::bad_alloc&) {
        Prefix(io, where) << "failed: out of memory\n";
    } catch (const std::exception& e) {
        Prefix(io, where) << "failed: " << e.what() << "\n";
    } catch (...) {
        Prefix(io, where) << "failed\n";
    }
    return kExitFailure;
}

}  // namespace vexo::cli

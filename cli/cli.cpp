#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <vector>

#include "cli/console.h"
#include "cli/errors.h"
#include "cli/files.h"
#include "cli/key.h"
#include "cli/messages.h"
#include "cli/text_format.h"
#include "library/crypt_unit.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr char kProgram[] = "vexocrypt";

constexpr char kDescription[] =
    "Encrypts and decrypts files and configuration strings with DES in the legacy layout.\n"
    "DES is broken and should not be used any more; this tool exists to read and write the\n"
    "legacy format only.";

constexpr char kFooter[] =
    "Key, from the first of these that is there:\n"
    "  --key-file FILE  the file's bytes, without one trailing LF or CRLF\n"
    "  VEXOCRYPT_KEY    the environment variable\n"
    "  --key TEXT       the text itself; VISIBLE TO OTHER LOCAL USERS in the process list\n"
    "  a prompt         without echo, when standard input is a terminal\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the operation failed: a file missing or unreadable (the key file and --in\n"
    "     included), input that is not valid hex or base64, or a failure the library reports\n"
    "  2  usage error: no or an unknown verb or option, SOURCE missing, a bad --format, no key\n"
    "  3  decrypt-cfg: the checksum does not match";

enum class Format { Raw, Hex, Base64 };

// What the command line asks for.
struct Command {
    std::string verb;
    bool encrypt = false;
    bool cfg = false;
    std::string source;                      // encrypt, decrypt
    std::optional<std::string> destination;
    bool deleteSource = false;
    std::optional<std::string> inPath, outPath;  // encrypt-cfg, decrypt-cfg
    std::string formatName = "raw";
    Format format = Format::Raw;
    KeySources key;
};

// Where CLI11 stores the values; options of the same name share one field, as only one verb runs.
struct Values {
    std::string source, destination, inPath, outPath, keyFile, keyText;
    std::string format = "raw";
    bool deleteSource = false;
};

void AddKeyOptions(CLI::App& verb, Values& v) {
    verb.add_option("--key-file", v.keyFile, "Read the key from FILE (one trailing LF or CRLF removed)")
        ->type_name("FILE");
    verb.add_option("--key", v.keyText,
                    "The key itself; VISIBLE TO OTHER LOCAL USERS (process list)")
        ->type_name("TEXT");
}

void AddFileVerb(CLI::App& app, Values& v, const char* name, const char* summary) {
    CLI::App* verb = app.add_subcommand(name, summary);
    verb->add_option("SOURCE", v.source, "The file to read")->required()->type_name("");
    verb->add_option("DEST", v.destination, "The file to write; without it SOURCE is replaced by the result")
        ->type_name("");
    verb->add_flag("--delete-source", v.deleteSource, "With DEST: delete SOURCE once DEST holds the result");
    AddKeyOptions(*verb, v);
    verb->footer(kFooter);
}

void AddCfgVerb(CLI::App& app, Values& v, const char* name, const char* summary, const char* formatHelp) {
    CLI::App* verb = app.add_subcommand(name, summary);
    verb->add_option("--in", v.inPath, "Read the input from FILE instead of standard input")->type_name("FILE");
    verb->add_option("--out", v.outPath, "Write the output to FILE instead of standard output")->type_name("FILE");
    verb->add_option("--format", v.format, formatHelp)
        ->check(CLI::IsMember({"raw", "hex", "base64"}))
        ->type_name("FORMAT");
    AddKeyOptions(*verb, v);
    verb->footer(kFooter);
}

// Parses `args` into `c`. Answers false after writing the help or the version asked for.
bool Parse(std::span<const char* const> args, Command& c, const ToolIo& io) {
    Values v;
    CLI::App app{kDescription, kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + VEXO_VERSION, "Show the version and exit");
    app.require_subcommand(1);
    app.footer(kFooter);
    AddFileVerb(app, v, "encrypt", "Encrypt the file SOURCE into DEST, or in place");
    AddFileVerb(app, v, "decrypt", "Decrypt the file SOURCE into DEST, or in place");
    AddCfgVerb(app, v, "encrypt-cfg", "Encrypt a configuration string",
               "Form of the encrypted output (default raw; hex is uppercase)");
    AddCfgVerb(app, v, "decrypt-cfg", "Decrypt an encrypted configuration string",
               "Form of the encrypted input (default raw; hex in either case)");

    // Said plainly here, as CLI11 only reports that a subcommand is required.
    constexpr char kVerbs[] = "encrypt, decrypt, encrypt-cfg or decrypt-cfg";
    if (args.empty()) throw UsageError(std::string("no verb: use ") + kVerbs);
    const std::string first = args.front();
    const auto named = [&](const CLI::App* verb) { return verb->get_name() == first; };
    if (!first.starts_with('-') && app.get_subcommands(named).empty())
        throw UsageError("unknown verb '" + first + "': use " + kVerbs);

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(std::make_reverse_iterator(args.end()), std::make_reverse_iterator(args.begin()));
    try {
        app.parse(reversed);
    } catch (const CLI::Success& e) {  // --help, --version
        app.exit(e, io.out, io.err);
        return false;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }

    const CLI::App& verb = *app.get_subcommands().front();
    auto given = [&](const char* option, const std::string& value) {
        return verb.count(option) > 0 ? std::optional<std::string>(value) : std::nullopt;
    };
    c.verb = verb.get_name();
    c.encrypt = c.verb.starts_with("encrypt");
    c.cfg = c.verb.ends_with("-cfg");
    c.source = v.source;
    c.deleteSource = v.deleteSource;
    c.formatName = v.format;
    c.format = v.format == "hex" ? Format::Hex : v.format == "base64" ? Format::Base64 : Format::Raw;
    if (c.cfg) {
        c.inPath = given("--in", v.inPath);
        c.outPath = given("--out", v.outPath);
    } else {
        c.destination = given("DEST", v.destination);
    }
    c.key = {.keyFile = given("--key-file", v.keyFile), .keyText = given("--key", v.keyText)};
    return true;
}

std::string ResolveKeyFor(const Command& c, const ToolIo& io) {
    if (c.key.keyText)
        io.err << kProgram << ": warning: --key puts the key on the command line, where other local users can see it\n";
    return ResolveKey(c.key, io);
}

int RunFileVerb(const Command& c, const ToolIo& io, std::string& where) {
    // Without DEST: the library's in-place mode, the same string twice with DeleteSource set.
    const bool inPlace = !c.destination;
    const std::string& destination = inPlace ? c.source : *c.destination;
    where = c.verb + " " + c.source + (inPlace ? "" : " -> " + destination);
    const std::string key = ResolveKeyFor(c, io);
    const bool deleteSource = inPlace || c.deleteSource;
    const bool ok = c.encrypt ? CommonEncryptFile(c.source.c_str(), destination.c_str(), key.c_str(), deleteSource)
                              : CommonDecryptFile(c.source.c_str(), destination.c_str(), key.c_str(), deleteSource);
    if (!ok) throw ToolFailure("failed");
    return kExitSuccess;
}

std::string ReadInput(const Command& c, const ToolIo& io) {
    if (c.inPath) return ReadWholeFile(*c.inPath, "input file");
    std::string bytes{std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>()};
    if (io.in.bad()) throw ToolFailure("cannot read standard input");
    return bytes;
}

void WriteOutput(const Command& c, const ToolIo& io, const std::string& bytes) {
    if (c.outPath) return WriteWholeFile(*c.outPath, bytes, "output file");
    io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    io.out.flush();
    if (!io.out) throw ToolFailure("cannot write standard output");
}

// The library's message in the terminal's encoding with its English sense, or the English sense
// alone when the terminal cannot show the message.
void ReportLibraryMessage(const std::string& where, const ByteString& message, const ToolIo& io) {
    const std::string_view sense = EnglishSense(message);
    io.err << kProgram << ": " << where << ": ";
    if (io.writeCp936(io.err, message)) io.err << " (" << sense << ")\n";
    else io.err << sense << "\n";
}

int RunCfgVerb(const Command& c, const ToolIo& io, std::string& where) {
    where = c.verb;
    const std::string key = ResolveKeyFor(c, io);
    const Format format = c.format;
    ByteString input = ReadInput(c, io);
    if (!c.encrypt && format != Format::Raw) {
        auto decoded = format == Format::Hex ? FromHex(input) : FromBase64(input);
        if (!decoded) throw ToolFailure("the input is not valid " + c.formatName);
        input = std::move(*decoded);
    }

    ByteString output, message;
    std::int32_t result;
    if (c.encrypt) result = GetEncryptCfg(input, key, output, message) ? 1 : 0;
    else result = GetDecryptCfg(input, key, output, message);
    if (result != 1) {
        ReportLibraryMessage(where, message, io);
        return result == -1 ? kExitChecksum : kExitFailure;
    }

    if (c.encrypt && format == Format::Hex) output = ToHex(output) + "\n";
    if (c.encrypt && format == Format::Base64) output = ToBase64(output) + "\n";
    WriteOutput(c, io, output);
    return kExitSuccess;
}

// "vexocrypt: WHERE: " or "vexocrypt: " before a reason.
std::ostream& Prefix(const ToolIo& io, const std::string& where) {
    io.err << kProgram << ": ";
    if (!where.empty()) io.err << where << ": ";
    return io.err;
}

}  // namespace

int RunTool(std::span<const char* const> args, const ToolIo& io) noexcept {
    std::string where;  // the operation under way, for the reason of a failure
    try {
        Command c;
        if (!Parse(args, c, io)) return kExitSuccess;
        return c.cfg ? RunCfgVerb(c, io, where) : RunFileVerb(c, io, where);
    } catch (const UsageError& e) {
        Prefix(io, where) << e.what() << "\nRun '" << kProgram << " --help' for usage.\n";
        return kExitUsage;
    } catch (const ToolFailure& e) {
        Prefix(io, where) << e.what() << "\n";
    } catch (const platform::PlatformError& e) {
        Prefix(io, where) << "failed: " << SystemErrorText(e.code()) << "\n";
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

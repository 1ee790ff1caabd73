/*
 * Runs pip and pip-tools as child processes of one Python interpreter, then reads the pinned
 * requirements file they write into maps. generate_requirement_file builds the compile argument
 * list with generated_pip_compile_config and runs it with the index credentials taken out of that
 * list. It then drops the "sklearn" lines and parses the file through read_requirements and
 * read_requirements_versions into a name-to-version map. generate_pinned_versions_groups later
 * joins such a map with grouped requirement texts. Every member is static and shares no state; the
 * overloads without an interpreter use the one the settings give.
 */
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

#include <algorithm>
#include <string_view>

#include "python_env/index_credentials.hpp"
#include "python_env/interpreter.hpp"
#include "python_env/pep508.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/output.hpp"
#include "support/path.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_processor.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_property_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

namespace vexor_python_dependencies::requirement_generator {

namespace ccp = cli_config_processor;

namespace {

// Exact, case-sensitive linear search, so "Setuptools" is not matched by "setuptools".
bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs pip or pip-tools with the index credentials in a private netrc file
// instead of their argument list; the interpreter's version is asked only when
// a value needs quoting there.
support::ProcessResult run_with_credentials(const python_env::Interpreter& interpreter,
                                            const std::vector<std::string>& argv, support::ProcessOptions options) {
    // The lambda holds the interpreter by reference, which is fine because child does not outlive
    // this call.
    python_env::ChildCredentials child(
        argv, [&interpreter] { return interpreter.info().marker_environment.at("python_version"); });
    // options is a copy, so the caller's options stay unchanged, but any environment set in them
    // is replaced by the child's.
    options.environment = child.environment();
    // child.argv(), not argv, is what runs.
    return support::run_process(child.argv(), options);
}

// The file's text for the parser (which reads "\r\n" and "\r" as line ends, as
// a text file reads); an undecodable file is named with the first line that
// does not decode.
std::string decoded_text(std::string content, const std::filesystem::path& path) {
    // Valid text is returned as given, moved out of the by-value parameter.
    if (support::is_valid_utf8(content)) return content;
    std::size_t line_number = 1;
    for (const auto& line : support::lines_with_ends(content)) {
        if (!support::is_valid_utf8(line)) break;
        ++line_number;
    }
    throw support::FileSystemError("cannot decode " + support::path_text(path) + " line " +
                                   std::to_string(line_number) + ": not valid UTF-8");
}

// The versions-map key of a package name: the name of the Package made of it.
// A Package changes only "_" and "." of a name, so a name without them is
// kept as it is instead of building a Package only to copy it.
std::string base_name(std::string_view name) {
    std::string key(name);
    // Case is never changed here, so "Foo" stays "Foo" while "zope.interface" goes through
    // Package.
    if (std::any_of(key.begin(), key.end(), [](char c) { return c == '_' || c == '.'; }))
        key = Package(std::move(key)).name();
    return key;
}

}  // namespace

// Compared with listed, so only the exact lower-case name is skipped.
const std::vector<std::string> RequirementGenerator::NO_VERSION_PACKAGES{"setuptools"};

void RequirementGenerator::install_requirements(const python_env::Interpreter& interpreter,
                                                const std::filesystem::path& requirements_file_path,
                                                const std::vector<std::string>& extra_index_urls,
                                                const std::vector<std::string>& trusted_domains) {
    // pip runs as a module of the given interpreter, so it installs into that interpreter's
    // environment.
    std::vector<std::string> argv = {interpreter.program(), "-m", "pip", "install"};
    // Each URL and each host adds two words, and "-r" with the file comes last.
    for (const auto& url : extra_index_urls) {
        argv.emplace_back("--extra-index-url");
        argv.push_back(url);
    }
    for (const auto& host : trusted_domains) {
        argv.emplace_back("--trusted-host");
        argv.push_back(host);
    }
    argv.emplace_back("-r");
    argv.push_back(support::path_text(requirements_file_path));
    // pip's own messages are never shown, and no prompt of its can wait for
    // input; a signal counts as a failure too.
    support::ProcessOptions options;
    options.standard_output = support::Output::discard;
    options.standard_error = support::Output::discard;
    options.null_input = true;
    auto result = run_with_credentials(interpreter, argv, options);
    // pip's output was discarded, so the error carries no message from pip.
    if (!result.succeeded()) throw support::GeneralError("Error installing dependencies");
}

void RequirementGenerator::install_requirements(const std::filesystem::path& requirements_file_path,
                                                const std::vector<std::string>& extra_index_urls,
                                                const std::vector<std::string>& trusted_domains) {
    install_requirements(python_env::Interpreter::from_settings(), requirements_file_path, extra_index_urls,
                         trusted_domains);
}

GeneratorOutput RequirementGenerator::generate_requirement_file(const python_env::Interpreter& interpreter,
                                                                const GeneratorInput& generator_input) {
    // Both paths are turned into text once, for the log line and for the output paths built below.
    const std::string input_text = support::path_text(generator_input.input_path());
    const std::string output_text = support::path_text(generator_input.txt_path());
    support::log::debug("Requirement generation starts.");

    std::vector<std::string> argv = {interpreter.program(), "-m", "piptools", "compile"};
    // The words come from a temporary vector, so moving them is fine.
    for (auto& word : generated_pip_compile_config(generator_input)) argv.push_back(std::move(word));
    // Our own lines already printed come before the compile command's output.
    support::output::flush();
    // Default options keep pip-tools' output and prompts visible, unlike install_requirements.
    auto result = run_with_credentials(interpreter, argv, {});
    // A compile ended by signal 9 leaves no exit status and becomes an ExitRequest with 137.
    if (!result.succeeded()) {
        support::log::error("An error happened processing the input .in file " + input_text);
        // A signal leaves no status; ending with 0 would report the failure as
        // a success, so it ends the way a shell reports it.
        throw support::ExitRequest(result.exit_status ? *result.exit_status : 128 + result.signal);
    }

    const std::filesystem::path input_file(input_text);
    const std::filesystem::path output_file(output_text);
    // Removal happens before reading, so "sklearn" never enters the versions map.
    remove_entries_from_file(output_file, {"sklearn"});
    VersionsMap versions = read_requirements_versions(output_file);
    return GeneratorOutput(
        {.input_path = input_file, .txt_path = output_file, .reqs_versions_map = std::move(versions)});
}

GeneratorOutput RequirementGenerator::generate_requirement_file(const GeneratorInput& generator_input) {
    return generate_requirement_file(python_env::Interpreter::from_settings(), generator_input);
}

void RequirementGenerator::remove_entries_from_file(const std::filesystem::path& file_path,
                                                    const std::vector<std::string>& entries_to_remove) {
    // An empty list returns before any read, so a missing file goes unnoticed here.
    if (entries_to_remove.empty()) return;
    try {
        const std::string content = support::read_file(file_path);
        std::string kept;
        kept.reserve(content.size());
        std::size_t begin = 0;
        while (begin < content.size()) {
            // Lines end at "\r\n", "\r" or "\n", as the pinned file is read
            // back; each keeps its own line end.
            std::size_t end = content.find_first_of("\r\n", begin);
            // For "a==1\r\nb==2", the first end is found at 4; "\r\n" matches there, so end
            // becomes 6 and the line is "a==1\r\n". The last line, which has no line end, ends at
            // the text's size.
            if (end == std::string::npos)
                end = content.size();
            else
                end += content.compare(end, 2, "\r\n") == 0 ? 2 : 1;
            std::string_view line(content.data() + begin, end - begin);
            std::size_t pin = line.find("==");
            // "sklearn==1.2\n" gives the key "sklearn". A line without "==" keeps its line end in
            // the key, so "sklearn\n" is kept and only a final unterminated "sklearn" is dropped.
            std::string_view key = pin == std::string_view::npos ? line : line.substr(0, pin);
            bool drop = std::any_of(entries_to_remove.begin(), entries_to_remove.end(),
                                    [&](const std::string& entry) { return key == entry; });
            if (!drop) kept.append(line);
            begin = end;
        }
        // The whole file is rewritten even when no line was dropped.
        support::replace_file_content(file_path, kept);
    } catch (const support::FileSystemError&) {
        support::output::line("Oops! something error");
    }
}

std::vector<std::string> RequirementGenerator::generated_pip_compile_config(const GeneratorInput& generator_input) {
    using K = ccp::PipCompileSupportedConfig;
    std::vector<ccp::CliConfigElement> args;
    // Seven bare flags in a fixed order; property elements carry no value.
    for (K key : {K::QUIET, K::NO_ANNOTATE, K::NO_HEADER, K::NO_EMIT_FIND_LINKS, K::NO_EMIT_INDEX_URL,
                  K::NO_EMIT_OPTIONS, K::NO_EMIT_TRUSTED_HOST})
        args.emplace_back(ccp::PipCompilePropertyConfigElement({.key = key}));
    args.emplace_back(ccp::PipCompileArgumentConfigElement(
        {.key = K::OUTPUT_FILE, .value = support::path_text(generator_input.txt_path())}));
    for (const std::string& url : generator_input.extras_list())
        args.emplace_back(ccp::PipCompileArgumentConfigElement({.key = K::EXTRA_INDEX_URL, .value = url}));
    for (const std::string& host : generator_input.trusted_domain_list())
        args.emplace_back(ccp::PipCompileArgumentConfigElement({.key = K::TRUSTED_HOST, .value = host}));

    // The processor turns the typed elements into command-line words.
    ccp::PipCompileConfigProcessor processor;
    std::vector<std::string> config = processor.process_config(args);

    // The input file and the resolver come before every processed word.
    std::vector<std::string> result{support::path_text(generator_input.input_path()), "--resolver=backtracking"};
    result.insert(result.end(), config.begin(), config.end());
    return result;
}

VersionsMap RequirementGenerator::read_requirements_versions(const std::filesystem::path& requirements_file) {
    std::vector<std::string> texts = read_requirements(requirements_file);
    VersionsMap versions;
    versions.reserve(texts.size());
    for (std::string& text : texts) {
        // "a>=1" fails the first check, and "a==1==2" fails the second.
        std::size_t first = text.find("==");
        if (first == std::string::npos) throw support::InvalidValueError("Requirement " + text + " is not pinned");
        if (text.find("==", first + 2) != std::string::npos)
            throw support::InvalidValueError("too many values to unpack (expected 2)");
        std::string_view before(text.data(), first);
        // Only the parsed package's name is kept, which from_string makes of the
        // part before "["; it is left to refuse a second "[".
        std::size_t open = before.find('[');
        // from_string runs only so that it can reject a name with two "["; its result is
        // discarded.
        if (open != std::string_view::npos && before.find('[', open + 1) != std::string_view::npos)
            Package::from_string(before);
        // "Foo[bar]==1.0" gives the key base_name("Foo"), so extras are not part of the key. With
        // no "[", open is npos and substr keeps the whole name.
        std::string key = base_name(before.substr(0, open));
        // The text is reused as the value: "Foo[bar]==1.0" becomes "1.0".
        text.erase(0, first + 2);
        // A later duplicate name overwrites the earlier version.
        versions.insert_or_assign(std::move(key), std::move(text));
    }
    return versions;
}

std::vector<std::string> RequirementGenerator::read_requirements(const std::filesystem::path& requirements_path) {
    // The UTF-8 check comes before parsing, so a bad byte is reported with its line number.
    const std::string text = decoded_text(support::read_file(requirements_path), requirements_path);
    std::vector<std::string> texts;
    // The path text is passed to the parser so its errors can name the file.
    for (const auto& requirement : python_env::parse_requirements(text, support::path_text(requirements_path)))
        texts.push_back(requirement.to_string());
    return texts;
}

PinnedGroupsMap RequirementGenerator::generate_pinned_versions_groups(const VersionsMap& versions_map,
                                                                      const GroupRequirementsMap& groups,
                                                                      bool include_individual_packages) {
    PinnedGroupsMap pinned;
    for (const auto& [group, requirements] : groups) {
        std::vector<std::string> lines;
        for (const auto& text : requirements) {
            Package package = Package::from_string(text);
            // Skipped packages are never looked up, so they need no version in the map.
            if (listed(NO_VERSION_PACKAGES, package.name())) continue;
            // Lower-cased because the lookup key must match the versions map's keys exactly.
            std::string lookup = support::ascii_lower(package.name());
            auto found = versions_map.find(lookup);
            if (found == versions_map.end()) throw support::MissingKeyError(lookup);
            // The requirement's own text form, extras included, gets "==" and the version found
            // under its name.
            lines.push_back(package.to_string() + "==" + found->second);
        }
        pinned[group] = std::move(lines);
    }
    if (include_individual_packages) {
        for (const auto& [name, version] : versions_map) {
            if (listed(NO_VERSION_PACKAGES, name)) continue;
            // Assignment, so a package whose name equals a group's name replaces that group's
            // lines.
            pinned[name] = {name + "==" + version};
        }
    }
    return pinned;
}

}  // namespace vexor_python_dependencies::requirement_generator

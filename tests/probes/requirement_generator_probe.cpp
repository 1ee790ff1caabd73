// Drives RequirementGenerator for the integration tests, before the command
// line exists:
//   requirement_generator_probe generate INPUT OUTDIR NAME [--extra-index-url U]... [--trusted-host H]...
//   requirement_generator_probe install FILE [--extra-index-url U]... [--trusted-host H]...
//   requirement_generator_probe remove FILE ENTRY...
//   requirement_generator_probe versions FILE
// Results are printed as one line of JSON, last on standard output. Errors end
// it as the tool ends: "Kind: message" on standard error and status 1, an exit
// request with its own status.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/errors.hpp"
#include "support/path.hpp"
#include "support/secrets.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace rg = vexor_python_dependencies::requirement_generator;
namespace support = vexor_python_dependencies::support;

namespace {

// Command-line words split into positional arguments and the two repeatable index options, each
// list kept in the order given.
struct IndexOptions {
    std::vector<std::string> positionals;
    std::vector<std::string> extra_index_urls;
    std::vector<std::string> trusted_hosts;
};

// Reads argv from index first onward, and an option flag takes the next word as its value. A flag
// in last place has no value, so it is kept as a positional, and the count checks in run then
// fail. For example, "install f --trusted-host" gives positionals {f, --trusted-host}, which is
// not one argument.
IndexOptions parse(int argc, char** argv, int first) {
    IndexOptions options;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if ((word == "--extra-index-url" || word == "--trusted-host") && i + 1 < argc) {
            (word == "--trusted-host" ? options.trusted_hosts : options.extra_index_urls).push_back(argv[++i]);
        } else {
            options.positionals.push_back(word);
        }
    }
    return options;
}

// Copies the map into a JSON object in the map's own iteration order; an equal name met later
// would overwrite the earlier value.
nlohmann::ordered_json versions_json(const rg::VersionsMap& versions) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, version] : versions) out[name] = version;
    return out;
}

// Status 2 separates wrong usage from the status 1 of a run that failed.
int usage() {
    std::cerr << "usage: requirement_generator_probe generate|install|remove|versions ...\n";
    return 2;
}

int run(int argc, char** argv) {
    // Every command needs at least one word after its name.
    if (argc < 3) return usage();
    const std::string command = argv[1];
    // Options may stand anywhere after the command, between or after the positionals.
    IndexOptions options = parse(argc, argv, 2);
    const auto& args = options.positionals;
    if (command == "generate" && args.size() == 3) {
        // Extra index URLs go to extras_list and trusted hosts go to trusted_domain_list.
        rg::GeneratorInput input({.input_path = args[0],
                                  .output_path = args[1],
                                  .txt_name = args[2],
                                  .extras_list = options.extra_index_urls,
                                  .trusted_domain_list = options.trusted_hosts});
        rg::GeneratorOutput output = rg::RequirementGenerator().generate_requirement_file(input);
        nlohmann::ordered_json result = {{"input_path", support::path_text(output.input_path())},
                                         {"txt_path", support::path_text(output.txt_path())},
                                         {"reqs_versions_map", versions_json(output.reqs_versions_map())}};
        std::cout << result.dump() << std::endl;
        return 0;
    }
    if (command == "install" && args.size() == 1) {
        rg::RequirementGenerator::install_requirements(args[0], options.extra_index_urls, options.trusted_hosts);
        std::cout << nlohmann::ordered_json{{"installed", args[0]}}.dump() << std::endl;
        return 0;
    }
    // remove takes the file followed by any number of entries, possibly none, and prints nothing
    // on success.
    if (command == "remove" && !args.empty()) {
        rg::RequirementGenerator::remove_entries_from_file(args[0], {args.begin() + 1, args.end()});
        return 0;
    }
    if (command == "versions" && args.size() == 1) {
        std::cout << versions_json(rg::RequirementGenerator::read_requirements_versions(args[0])).dump() << std::endl;
        return 0;
    }
    return usage();
}

}  // namespace

// Exceptions are turned into statuses here, so a failure prints nothing further on standard
// output. URL passwords inside the message are masked before it reaches standard error.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const support::ExitRequest& request) {
        // An exit request without a status counts as success.
        return request.status().value_or(0);
    } catch (const support::Error& error) {
        std::cerr << error.kind() << ": " << support::mask_url_passwords(error.what()) << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "Error: " << support::mask_url_passwords(error.what()) << std::endl;
        return 1;
    }
}

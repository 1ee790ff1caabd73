#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

#include "support/path.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_processor.hpp"

namespace vexor_python_dependencies::requirement_generator {

namespace ccp = cli_config_processor;

const std::vector<std::string> RequirementGenerator::NO_VERSION_PACKAGES{"setuptools"};

std::vector<std::string> RequirementGenerator::generated_pip_compile_config(const GeneratorInput& generator_input) {
    using K = ccp::PipCompileSupportedConfig;
    ccp::PipCompileConfigProcessor::Config args;
    for (K key : {K::QUIET, K::NO_ANNOTATE, K::NO_HEADER, K::NO_EMIT_FIND_LINKS, K::NO_EMIT_INDEX_URL,
                  K::NO_EMIT_OPTIONS, K::NO_EMIT_TRUSTED_HOST})
        args.emplace_back(ccp::PipCompilePropertyConfigElement({.key = key}));
    args.emplace_back(
        ccp::PipCompileArgumentConfigElement({.key = K::OUTPUT_FILE, .value = support::path_text(generator_input.txt_path())}));
    for (const std::string& url : generator_input.extras_list())
        args.emplace_back(ccp::PipCompileArgumentConfigElement({.key = K::EXTRA_INDEX_URL, .value = url}));
    for (const std::string& host : generator_input.trusted_domain_list())
        args.emplace_back(ccp::PipCompileArgumentConfigElement({.key = K::TRUSTED_HOST, .value = host}));

    ccp::PipCompileConfigProcessor processor;
    std::vector<std::string> config = processor.process_config(args);

    std::vector<std::string> result{support::path_text(generator_input.input_path()), "--resolver=backtracking"};
    result.insert(result.end(), config.begin(), config.end());
    return result;
}

}  // namespace vexor_python_dependencies::requirement_generator

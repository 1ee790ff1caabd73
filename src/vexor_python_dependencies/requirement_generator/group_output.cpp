/*
 * Builds a generated group from a name and requirements given either as an ordered set or as a
 * list. A list is turned into an ordered set.
 */
#include "vexor_python_dependencies/requirement_generator/group_output.hpp"

#include <utility>

#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator {

GroupOutput::GroupOutput(Init init) {
    support::RecordCheck check("GroupOutput");
    check.require(init.name, "name");
    check.require(init.reqs, "reqs");
    check.done();
    name_ = std::move(*init.name);
    reqs_ = check_reqs(*init.reqs);
}

OrderedTextSet GroupOutput::check_reqs(const ReqsValue& v) {
    if (const auto* set = std::get_if<OrderedTextSet>(&v)) return *set;
    const auto& items = std::get<std::vector<std::string>>(v);
    // Building from the range drops repeats: ["a","b","a"] becomes {a, b}.
    return OrderedTextSet(items.begin(), items.end());
}

}  // namespace vexor_python_dependencies::requirement_generator

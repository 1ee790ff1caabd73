// The generated group: its name and the requirement texts of every package in it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tsl/ordered_set.h>

namespace vexor_python_dependencies::requirement_generator {

// Texts in the order of first insertion, each held once.
using OrderedTextSet = tsl::ordered_set<std::string>;

class GroupOutput {
public:
    // What may be given for `reqs`: the ordered set itself, or a sequence of
    // texts that `check_reqs` turns into one.
    using ReqsValue = std::variant<OrderedTextSet, std::vector<std::string>>;

    // Fields by name, both required (an omitted field is refused).
    struct Init {
        // "Name of the group."
        std::optional<std::string> name = std::nullopt;
        // "Complete set of required packages by the packages specified in the group."
        std::optional<ReqsValue> reqs = std::nullopt;
    };

    // ValidationError naming every missing field.
    explicit GroupOutput(Init init);

    // Field validator of `reqs`, run on the whole value before it is stored:
    // the items in the order given, a repeated item keeping its first place.
    static OrderedTextSet check_reqs(const ReqsValue& v);

    const std::string& name() const { return name_; }
    const OrderedTextSet& reqs() const { return reqs_; }

    // Stored as given: assignments are not validated.
    void assign_name(std::string value) { name_ = std::move(value); }
    void assign_reqs(OrderedTextSet value) { reqs_ = std::move(value); }

private:
    std::string name_;
    OrderedTextSet reqs_;
};

}  // namespace vexor_python_dependencies::requirement_generator

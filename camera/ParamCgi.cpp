/*
 * Answers the parameter CGI. The query is split into action, group and the remaining pairs. "list"
 * asks the store for one group, while "update" passes every other pair to the store's
 * all-or-nothing Update. Each failure becomes a single "# Error: ...\r\n" line sent as a 200 text
 * answer. Only a refused value bumps m_refusedUpdates and sets the caller's flag.
 */
#include "camera/ParamCgi.h"

#include "camera/QueryString.h"
#include "camera/Request.h"

namespace tavrel::camera {
namespace {

Response ErrorLine(std::string_view text) {
    return Response::Text("# Error: " + std::string(text) + "\r\n");
}

// A refused name as one printable line without '=', so that the error line can
// never be read as a parameter's value.
std::string EchoName(std::string_view name) {
    std::string out;
    // PrintableFirstLine has already turned control bytes and backslashes into \xNN and cut the
    // name at 64 bytes. Rewriting '=' afterwards means the name "a=b" is echoed as "a\x3db".
    for (char c : PrintableFirstLine(name, 64)) {
        if (c == '=')
            out += "\\x3d";
        else
            out += c;
    }
    return out;
}

} // namespace

Response ParamCgi::Handle(std::string_view query, bool* refused) {
    const QueryPairs pairs = ParseQuery(query);
    std::string action;
    std::string group;
    QueryPairs updates;
    // A later action or group pair replaces an earlier one. Every other pair is kept in order,
    // duplicates included, so a parameter named "action" or "group" can never be updated here.
    for (const auto& [name, value] : pairs) {
        if (name == "action")
            action = value;
        else if (name == "group")
            group = value;
        else
            updates.emplace_back(name, value);
    }

    if (action == "list") {
        std::optional<std::string> lines = m_store.List(group);
        if (!lines)
            return ErrorLine("no such group");
        return Response::Text(std::move(*lines));
    }
    if (action == "update") {
        if (updates.empty())
            return ErrorLine("nothing to update");
        const ParameterStore::UpdateOutcome outcome = m_store.Update(updates);
        const std::string name = EchoName(outcome.name);
        switch (outcome.result) {
        case ParameterStore::UpdateResult::Stored:
            return Response::Text("OK\r\n");
        case ParameterStore::UpdateResult::UnknownName:
            return ErrorLine("unknown parameter " + name);
        case ParameterStore::UpdateResult::ReadOnly:
            return ErrorLine("read-only parameter " + name);
        case ParameterStore::UpdateResult::BadValue:
            // Unknown and read-only names are answered but not counted, and they leave `refused`
            // untouched.
            ++m_refusedUpdates;
            if (refused)
                *refused = true;
            return ErrorLine("bad value for " + name);
        }
    }
    // Any other action, including a query with no action at all, ends here.
    return ErrorLine("unknown action");
}

} // namespace tavrel::camera

// The components of a symbolic link's target, in the form that both Rock
// Ridge SL entries (RRIP 1.12 4.1.3.1) and UDF path components (ECMA-167
// 4/14.16.1) record them.
#pragma once

#include <string_view>

enum class LinkComponent { ROOT, CURRENT, PARENT, NAME };

// Calls fn(kind, name) for each component of target in order: ROOT first for
// an absolute target, then each part between slashes ("." CURRENT, ".."
// PARENT, any other NAME with its bytes; the others with an empty name).
// Empty parts (doubled or trailing slashes) are dropped. Stops and returns
// false as soon as fn returns false.
template <class Fn>
bool ForEachLinkComponent(std::string_view target, Fn fn)
{
    if (!target.empty() && target.front() == '/' && !fn(LinkComponent::ROOT, std::string_view()))
        return false;
    while (!target.empty()) {
        const size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
        if (part.empty())
            continue;
        const bool more = part == "."    ? fn(LinkComponent::CURRENT, std::string_view())
                          : part == ".." ? fn(LinkComponent::PARENT, std::string_view())
                                         : fn(LinkComponent::NAME, part);
        if (!more)
            return false;
    }
    return true;
}

// Stored values of a crammed attribute, of any shape (separated by NUL
// bytes). The two readers agree with each other and with the writer on
// which keys are multi-valued; what is read is written in key order, the
// member list packed into full values of at most 256 characters, and reads
// back to the same map, less only what the writer leaves out on purpose:
// empty leading elements of a multi-valued key (a read replaces an empty
// entry), the key itself when no element is left, and empty members of a
// packed list. A member that no value can hold is refused, never dropped.
#include "fuzz_check.h"
#include "schema/zschema.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::vector<std::string>;

const std::string MEMBERS = LOCAL_GROUP_MEMBERS;
const size_t LIMIT = 255 - MEMBERS.size();

vorn::ADAttribute attributeOf(const Values& values)
{
    vorn::ADAttribute a;
    for (const std::string& v : values)
        a.addVal(v, true, false);
    return a;
}

Values write(const StringMap& map)
{
    vorn::ADAttribute a = attributeOf({"old:value"});
    SchemaBase::CramAttrs(a, map);
    return a.getValues();
}

StringMap readSimple(const Values& values)
{
    vorn::ADAttribute a = attributeOf(values);
    StringMap map;
    SimpleCramDict(&a, map);
    return map;
}

std::pair<std::string, std::string> keyAndValue(const std::string& stored)
{
    size_t colon = stored.find(':');
    return colon == std::string::npos ? std::make_pair(stored, stored)
                                      : std::make_pair(stored.substr(0, colon), stored.substr(colon + 1));
}

// Whether the writer stores each element of the key's value on its own.
bool splitOnWrite(const std::string& key)
{
    return key != MEMBERS && write({{key, "x,y"}}).size() == 2;
}

Values commaSplit(const std::string& text)
{
    Values parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// The map that writing and reading `map` again must give.
StringMap afterRoundTrip(const StringMap& map)
{
    StringMap out;
    for (const auto& [key, value] : map) {
        if (key == MEMBERS && value.size() > LIMIT) {
            std::string kept;
            for (const std::string& m : commaSplit(value))
                if (!m.empty())
                    kept += (kept.empty() ? "" : ",") + m;
            if (!kept.empty())
                out[key] = kept;
        } else if (splitOnWrite(key)) {
            // "" has no elements; ",a" is written "k:", "k:a" and read "a".
            if (!value.empty())
                out[key] = value.substr(std::min(value.find_first_not_of(','), value.size()));
        } else {
            out[key] = value;
        }
    }
    return out;
}

// The stored form of a map: values in key order, each "key:..."; the member
// list as it was when it fits one value, else packed without a value that
// could have taken the next member.
void checkWritten(const StringMap& map, const Values& written)
{
    std::string previousKey;
    for (size_t i = 0; i < written.size(); ++i) {
        size_t colon = written[i].find(':');
        FUZZ_CHECK(colon != std::string::npos);
        std::string key = written[i].substr(0, colon);
        FUZZ_CHECK(map.count(key) && (i == 0 || previousKey <= key));
        previousKey = key;
        if (key != MEMBERS)
            continue;
        std::string members = written[i].substr(colon + 1);
        FUZZ_CHECK(written[i].size() <= 256);
        if (map.at(key).size() <= LIMIT) {
            FUZZ_CHECK(members == map.at(key));
            continue;
        }
        FUZZ_CHECK(!members.empty());
        if (i + 1 < written.size() && written[i + 1].starts_with(MEMBERS + ":")) {
            std::string next = commaSplit(written[i + 1].substr(colon + 1)).front();
            FUZZ_CHECK(members.size() + 1 + next.size() > LIMIT);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Values stored;
    if (size) {
        stored.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0)
                stored.emplace_back();
            else
                stored.back() += static_cast<char>(data[i]);
        }
    }

    NGSchemaScpDynamic schema{vorn::ADObject("CN=z,DC=example,DC=test"), nullptr, 6};
    const vorn::ADObject profile("CN=p,CN=Users,CN=z,DC=example,DC=test");
    auto read = [&](const Values& values) {
        vorn::ADAttribute a = attributeOf(values);
        StringMap map{{"\x01stale", "entry"}};
        schema.CramDict(&a, map, profile);
        return map;
    };

    const StringMap map = read(stored);
    const StringMap simple = readSimple(stored);
    StringMap last;
    for (const std::string& s : stored) {
        auto [key, value] = keyAndValue(s);
        last[key] = value;
    }
    FUZZ_CHECK(map.size() == last.size() && simple.size() == last.size());
    for (const auto& [key, value] : last) {
        // A multi-valued key is joined by both readers, any other one is
        // the last of its values for CramDict; the simple reader always
        // ends with that last value.
        const bool multi = key == MEMBERS || splitOnWrite(key);
        FUZZ_CHECK(map.count(key) && simple.count(key) && simple.at(key).ends_with(value));
        FUZZ_CHECK(multi ? map.at(key) == simple.at(key) : map.at(key) == value);
    }

    if (map.count(MEMBERS)) {
        const Values members = commaSplit(map.at(MEMBERS));
        if (std::any_of(members.begin(), members.end(), [](const std::string& m) { return m.size() > LIMIT; })) {
            bool refused = false;
            try {
                write(map);
            } catch (const vorn::BadDataException&) {
                refused = true;
            }
            FUZZ_CHECK(refused);
            return 0;
        }
    }
    const Values written = write(map);
    checkWritten(map, written);
    const StringMap again = read(written);
    FUZZ_CHECK(again == afterRoundTrip(map));
    FUZZ_CHECK(readSimple(written) == again);
    FUZZ_CHECK(read(write(again)) == afterRoundTrip(again));
    return 0;
}

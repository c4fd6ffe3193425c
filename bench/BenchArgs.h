#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

namespace brightowl::bench {

// A bench tool's command line: "--name value" pairs and the bare "--name" switches given as such,
// in any order. A name given twice keeps its last value; a name with no value after it is absent.
// Numbers are read as atoll / atof read them: leading digits, 0 for none.
class BenchArgs
{
public:
    BenchArgs(int argc, char** argv, std::initializer_list<const char*> switches = {})
    {
        for (int i = 1; i < argc; ++i) {
            const std::string name = argv[i];
            bool isSwitch = false;
            for (const char* s : switches)
                isSwitch = isSwitch || name == s;
            if (isSwitch)
                values_[name] = "";
            else if (i + 1 < argc)
                values_[name] = argv[++i];
        }
    }

    bool Has(const char* name) const { return values_.count(name) > 0; }

    std::string Text(const char* name, const std::string& fallback) const
    {
        const auto found = values_.find(name);
        return found != values_.end() ? found->second : fallback;
    }

    long long Integer(const char* name, long long fallback) const
    {
        const auto found = values_.find(name);
        return found != values_.end() ? std::atoll(found->second.c_str()) : fallback;
    }

    double Number(const char* name, double fallback) const
    {
        const auto found = values_.find(name);
        return found != values_.end() ? std::atof(found->second.c_str()) : fallback;
    }

private:
    std::map<std::string, std::string> values_;
};

} // namespace brightowl::bench

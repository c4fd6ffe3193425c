/*
 * Scripted DesktopOpener for tests: each call records its argument in a public vector, or counts
 * the handler query, and returns the result set beforehand in a public field, which defaults to
 * Opened. Tests set the outcomes first and inspect the recorded requests afterwards.
 */
#pragma once

#include "common/DesktopOpener.h"

#include <string>
#include <vector>

namespace brightowl::test {

// Stands in for the desktop: answers with scripted results and records what it was asked.
class FakeDesktopOpener : public DesktopOpener
{
public:
    OpenResult OpenFile(const std::string& fileName) override
    {
        files.push_back(fileName);
        return fileResult;
    }
    OpenResult OpenAddress(const std::string& url) override
    {
        opened.push_back(url);
        return addressResult;
    }
    std::optional<std::string> HtmlHandlerCommand() override
    {
        ++handlerQueries;
        return handler;
    }
    OpenResult RunDetached(const std::string& commandLine) override
    {
        run.push_back(commandLine);
        return runResult;
    }

    OpenResult fileResult = OpenResult::Opened;
    OpenResult addressResult = OpenResult::Opened;
    // Empty by default, so HtmlHandlerCommand reports no handler until a test sets one.
    std::optional<std::string> handler;
    OpenResult runResult = OpenResult::Opened;
    std::vector<std::string> files;
    std::vector<std::string> opened;
    int handlerQueries = 0;
    std::vector<std::string> run;
};

} // namespace brightowl::test

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "cli/CLIOutput.h"
#include "cli/QuarryCLI.h"
#include "cli/Terminal/TerminalInfo.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const quarry::ProcessInterrupt interrupt;
    int status = 0;
    try {
        // The one reading of this program's variables; everything below is handed the value.
        const auto environment = quarry::QuarryEnvironment::fromProcess();
        quarry::QYLog::shared().start(environment);
        const auto& terminal = quarry::TerminalInfo::start(environment);
        // On a terminal the log stays in its file unless asked for; scripts reading standard
        // error off a terminal keep every line.
        quarry::QYLog::shared().copyToStandardError(quarry::QuarryCLI::copiesLogToStandardError(
            arguments, terminal.errorIsTerminal, quarry::QYLog::shared().debugEnabled()));
        status = quarry::QuarryCLI::main(arguments, environment);
    } catch (const quarry::CLIExit& exit) {
        status = exit.status;
    } catch (const std::exception& error) {
        quarry::CLIOutput::errorLine(std::string("quarryctl: ") + error.what());
        status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // No warm Grok agent outlives the program, and every queued log line reaches its file.
    quarry::GrokCLIService::shutdownSharedPool();
    quarry::QYLog::shared().drain(std::chrono::milliseconds(2000));
    return quarry::ProcessInterrupt::exitStatus(status);
}

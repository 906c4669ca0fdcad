/*
 * Connects the script runner to the command layer, the loopback check and script preparation by
 * passing each call on with the state and platform held here.
 */
#include "bus/CommandLayer.hpp"
#include "script/Loopback.hpp"
#include "script/PrepareScript.hpp"
#include "script/ScriptRunner.hpp"

namespace quillon {

bool CommandLayerBus::Send(const std::string& command)
{
    // The fault text goes into lastFault_, so the caller can ask for the reason after a false
    // result.
    return SendCommand(state_, platform_, command, &lastFault_);
}

std::string CommandLayerBus::Query(const std::string& query, const std::string& preCommand, int16_t checkErrors)
{
    return QueryInstrument(state_, platform_, query, preCommand, checkErrors);
}

std::string CommandLayerBus::CheckLoopback(const std::string& rawReply)
{
    return CheckLoopbackIntegrity(state_, platform_, rawReply);
}

PrepareOutcome CommandLayerBus::Prepare(const std::string& scriptName, int16_t procedure)
{
    return PrepareScript(state_, platform_, scriptName, procedure);
}

}  // namespace quillon

#pragma once

#include "Environment.h"

#include <QString>

namespace vemra {

// Who asks for a secret: a person at a terminal, a pipe, or an AI agent.
class Caller {
public:
    enum class Kind { agent, human, pipe };

    static Caller agent(const QString& name) { return Caller(Kind::agent, name); }
    static Caller human() { return Caller(Kind::human, {}); }
    static Caller pipe() { return Caller(Kind::pipe, {}); }

    // CLAUDECODE (any non-empty value) is the agent "claude"; else VEMRA_AGENT
    // ("1" is "agent", any other non-empty value is the agent's name); else a
    // terminal on stdout means a human and anything else a pipe.
    static Caller detect(const Environment& environment, bool stdoutIsTTY);

    Kind kind() const { return kind_; }
    // "human", "pipe" or the agent's name.
    QString name() const;
    bool isAgent() const { return kind_ == Kind::agent; }

    bool operator==(const Caller&) const = default;

private:
    Caller(Kind kind, QString agentName) : kind_(kind), agentName_(std::move(agentName)) {}

    Kind kind_;
    QString agentName_;
};

}  // namespace vemra

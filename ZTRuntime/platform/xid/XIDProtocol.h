// Our response-pad wire protocol: one ASCII line per message, a two-letter verb and its fields
// separated by single spaces, ended by "\n". The pad times its own responses.
//   host to pad: ID (identify), CQ (clear the response queue), TB (reset the base timer),
//                TR (reset the reaction-time timer), LS <lines> (set output lines),
//                LC (clear all lines), PD <ms> (pulse duration), CM <c> (accessory connector mode)
//   pad to host: ID <product id> <1 input | 0 output only> <name ...>,
//                RS <port> <key> <1 pressed | 0 released> <reaction time ms>
#pragma once

#include <QByteArray>
#include <QList>

namespace zentrel {
namespace xid {

constexpr int kBaudRate = 115200;
// A pad answers ID at once; a device that stays silent this long is not a pad.
constexpr int kIdentifyTimeoutMs = 2000;

inline constexpr char kIdentify[] = "ID";
inline constexpr char kClearQueue[] = "CQ";
inline constexpr char kResetBaseTimer[] = "TB";
inline constexpr char kResetRtTimer[] = "TR";
inline constexpr char kSetLines[] = "LS";
inline constexpr char kClearLines[] = "LC";
inline constexpr char kPulseDuration[] = "PD";
inline constexpr char kConnectorMode[] = "CM";
inline constexpr char kResponse[] = "RS";

struct Response
{
    int port = 0;
    int key = 0;
    bool pressed = false;
    int reactionTime = 0;
};

struct Identity
{
    char productId = 0;
    bool input = false;
    QByteArray name;
};

inline QByteArray command(const char *verb, const QByteArray &argument = QByteArray())
{
    QByteArray line(verb);
    if (!argument.isEmpty())
        line += ' ' + argument;
    return line + '\n';
}

inline bool parseIdentity(const QByteArray &line, Identity &identity)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() < 3 || fields[0] != kIdentify || fields[1].size() != 1)
        return false;
    identity.productId = fields[1].at(0);
    identity.input = fields[2] == "1";
    identity.name = fields.size() > 3 ? line.trimmed().mid(fields[0].size() + fields[1].size() + fields[2].size() + 3)
                                      : QByteArray();
    return true;
}

inline bool parseResponse(const QByteArray &line, Response &response)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 5 || fields[0] != kResponse)
        return false;
    bool ok[4] = {};
    response.port = fields[1].toInt(&ok[0]);
    response.key = fields[2].toInt(&ok[1]);
    response.pressed = fields[3].toInt(&ok[2]) != 0;
    response.reactionTime = fields[4].toInt(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3];
}

} // namespace xid
} // namespace zentrel

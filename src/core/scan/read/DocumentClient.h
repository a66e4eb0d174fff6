#pragma once

#include "DocumentProtocol.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vemra {

// The scanner's side of the document helper: starts `vemra-extract` on first
// use, keeps it for later files, and gives up on a file when the helper
// crashes or overruns its time, killing it (the next file starts a new one).
class DocumentClient {
public:
    struct Reply {
        std::string text;  // UTF-8
        bool fromImage = false;
    };

    DocumentClient(QString helperPath, int timeoutMilliseconds);
    ~DocumentClient();
    DocumentClient(const DocumentClient&) = delete;
    DocumentClient& operator=(const DocumentClient&) = delete;

    // Nothing when the helper found no text, failed, crashed or took too long.
    std::optional<Reply> request(documentProtocol::Type type, bool readImages, std::string_view bytes);

    // `vemra-extract` beside the running executable.
    static QString defaultHelperPath();

private:
    bool start();
    void stop();

    QString helperPath_;
    int timeoutMilliseconds_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool unavailable_ = false;
};

}  // namespace vemra

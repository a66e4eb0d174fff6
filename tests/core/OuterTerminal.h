#pragma once

// A pseudo-terminal that stands in for the user's terminal: the program under
// test runs on its slave side as the session's controlling terminal, the test
// types and reads on the master side. CI has no terminal of its own.

#include <QByteArray>
#include <QStringList>

#include <sys/types.h>
#include <termios.h>

namespace vemra::test {

class OuterTerminal {
public:
    OuterTerminal(const QString& program, const QStringList& arguments, unsigned short rows = 30,
                  unsigned short columns = 100);
    ~OuterTerminal();

    // Reads until `needle` shows up after what earlier waits consumed; false
    // when the program ended without it or it has not come within a generous
    // limit (a hang, not a timing test).
    bool waitFor(const QByteArray& needle);
    void type(const QByteArray& bytes);
    // Ctrl-C as the terminal delivers it outside raw mode: SIGINT to its
    // foreground process group.
    void interrupt();
    void kill();
    void resize(unsigned short rows, unsigned short columns);
    // Waits for the program's end; its exit status, or 128 + signal.
    int wait();

    const QByteArray& output() const { return output_; }
    // The slave side's current settings (the test keeps it open).
    termios attributes() const;
    termios initialAttributes() const { return initial_; }

private:
    void drain();

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    int ended_ = -1;  // the wait status, once reaped
    QByteArray output_;
    qsizetype cursor_ = 0;
    termios initial_ {};
};

}  // namespace vemra::test

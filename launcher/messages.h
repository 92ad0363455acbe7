// Where the launcher's messages go: standard error when it runs in a console that someone
// reads (a command prompt, a script, a test that captures the output), a message box when
// it was started without one (a shortcut, a double click, an executable dragged onto it).
#ifndef KELMORA_LAUNCHER_MESSAGES_H
#define KELMORA_LAUNCHER_MESSAGES_H

#include <string>

namespace launcher {

class Messages {
public:
    // Decides the channel once, at start: a console window that was opened for the
    // launcher alone is closed again, and its messages go to message boxes.
    Messages();
    bool useMessageBoxes() const { return messageBoxes_; }
    void error(const std::string& text) const;
    void warning(const std::string& text) const;
    void information(const std::string& text) const;

private:
    void show(const std::string& text, unsigned icon) const;
    bool messageBoxes_;
};

} // namespace launcher

#endif

// Where the launcher's messages go: standard error when it runs in a console that someone
// reads (a command prompt, a script, a test that captures the output), a message box when
// it was started without one (a shortcut, a double click, an executable dragged onto it).
// Texts are wide: a message box and a console show every character; a file or a pipe gets
// them in the ANSI code page, as the checker writes its report.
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
    void error(const std::wstring& text) const;
    void warning(const std::wstring& text) const;
    void information(const std::wstring& text) const;

private:
    void show(const std::wstring& text, unsigned icon) const;
    bool messageBoxes_;
};

} // namespace launcher

#endif

#pragma once
#include <functional>
#include <string>

// Every box the program shows goes through here, so that the way boxes are
// shown can be replaced in one place (the tests record them instead of
// waiting for someone to click OK).

enum class BoxKind {
    Error,   // the error box: stop icon, one OK button
    Refusal, // a short refusal to the operator: no icon, one OK button
};

struct BoxContent {
    BoxKind kind;
    std::string title;
    std::string text;
};

using BoxPresenter = std::function<void(const BoxContent&)>;

// The text the error box shows for an error's message: a full stop is added
// when the message is not empty and the code of its last character is above
// that of '.', so "...server" and "...: 3" get one while text ending in '.',
// ' ', ')', '!', ',', '-' or a line break stays as it is.
std::string withFullStop(const std::string& message);

// Modal; both return once the box has been closed.
void showErrorBox(const std::string& message);
void showRefusal(const std::string& message);

// Closes every message box of the program that is open, as its OK button
// would; the calls that showed them return.
void closeMessageBoxes();

// Installs another way of showing boxes and returns the one it replaces; an
// empty presenter brings back the program's own message boxes.
BoxPresenter setBoxPresenter(BoxPresenter presenter);

// Lexical rules of the script language: blanks and the three comment forms,
// compiler switches, names and escaped names, integers (decimal, hexadecimal,
// binary), floats, strings with character codes and multi-line forms, and
// every operator and punctuation token.
#pragma once

#include "zodTokenizer.h"

namespace zod {

class TPascalTokenizerStateRules : public TTokenizerRules {
    ZOD_CLASS(TPascalTokenizerStateRules, TTokenizerRules)
public:
    TPascalTokenizerStateRules();

    TState* StartState() const noexcept override { return sStart_; }

    // On (the initial setting): "{" opens a comment. Off: "{" is the
    // one-character token ttCLEFT. Used while raw JavaScript is read.
    void SetBraceComments(bool on);
    // On: "$" starts and continues names. Off (the initial setting): "$"
    // starts a hexadecimal number.
    void SetDollarInNames(bool on);
    bool BraceComments() const noexcept { return SavedBraceTransition == nullptr; }
    bool DollarInNames() const noexcept { return SavedDollarTransition != nullptr; }

    // The start state's former transitions while a setting is switched away
    // from its initial value (nil otherwise).
    TTransition* SavedBraceTransition = nullptr;
    TTransition* SavedDollarTransition = nullptr;

private:
    TTransition* savedNameDollarTransition_ = nullptr;

    TState* sStart_;
    TState* sName_;
};

} // namespace zod

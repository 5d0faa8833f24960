#pragma once

#include <QString>

struct CommandLine;

// The command line's management of the web API's tokens (--add-token NAME
// ROLE, --list-tokens, --revoke-token NAME) on the tokens of `dataFolder`:
// what to print and the exit code. A new token is printed once; the folder
// keeps only its hash. Run as root on a folder another user owns (the
// service's), the commands act as that user, so the files they write are
// that user's with the service's modes.
struct TokenCommandResult {
    int exitCode = 0;
    QString out;  // standard output
    QString err;  // standard error
};
TokenCommandResult RunTokenCommand(const CommandLine& cl, const QString& dataFolder, const QString& program);

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a command line holds a password by the command's syntax, whatever
// the password looks like and whether a rule found it or not. Lines are
// UTF-8; ranges are bytes.
namespace vemra::passwordPlaces {

using Range = std::pair<size_t, size_t>;

// The words that password options and arguments give on a command line, in
// every command of it: any option whose name ends in a credential word
// ("--password x", "--new-password=x", "--dbpass x", "-storepass x",
// "--api-key x"); the options tools document as their password's (mysql's
// "-p" glued or apart, ldappasswd's "-w" and "-s", ssh-keygen's "-P" and
// "-N", openssl's "-passin"; 7z's only glued); a command's argument that is
// one ("net user NAME x", "rabbitmqctl add_user NAME x", the last of
// "htpasswd -b", the password of "net use"); curl's "-u user:x" (the part
// after the ":"), smbclient's "-U user%x", the password of a .netrc line
// ("machine h login u password x"), what "ConvertTo-SecureString" takes,
// SQL's "IDENTIFIED BY 'x'" and "PASSWORD 'x'"; and what is fed to a command
// that reads its password on its standard input (see addInputValues). A
// quoted word runs to its closing quote.
void addOptionValues(std::string_view line, std::vector<Range>& ranges);

// What of each line of its standard input a command that reads its password
// there takes for it: the whole line ("sudo -S", "passwd --stdin", an option
// named by a credential word that names the input as its source, such as
// "--password-stdin" or "--passphrase-fd 0"), or what follows a user's name
// and ":" ("chpasswd").
enum class InputPassword { none, whole, afterColon };

// The passwords such commands read from what the same line feeds them: what
// a command before them in a pipe writes ("echo x |", "printf '%s\n' x |",
// "cat <<< x |", "(echo x; echo x) |") and a here-string ("<<< x"), in every
// command of the line (after a zsh history's time stamp too).
void addInputValues(std::string_view line, std::vector<Range>& ranges);

// A here-document a line opens ("<<EOF", "<<-'END'"): the word that ends it,
// and what its lines give a command that reads its password there.
struct HereDocument {
    std::string delimiter;
    InputPassword password = InputPassword::none;
};
// The here-documents `line` opens, in the order their lines follow it.
std::vector<HereDocument> hereDocumentsOf(std::string_view line);

// What a line of input gives a command that reads its password as `password`.
void addInputLine(std::string_view line, InputPassword password, std::vector<Range>& ranges);

}  // namespace vemra::passwordPlaces

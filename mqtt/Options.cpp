// The arguments through CLI11, whose configuration file takes the same keys
// as the long options ("broker = mqtts://host:8883").
#include "Options.h"

#include "MqttBuild.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ostrid::mqtt {

namespace {

// A file descriptor closed with its owner.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // A failed open leaves -1 here, which must not be passed to close.
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Takes the text after the colon and needs `url` only for the message.
int Port(const std::string &url, std::string_view text)
{
    int port = 0;
    // from_chars stops at the first character that is no digit, so the end must be compared as
    // well: 1883x parses as 1883 but leaves the x. A number too large for int comes back as an
    // error, and a negative one fails the range check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        throw std::runtime_error("the broker '" + url + "' has no port 1 to 65535 after its ':'");
    return port;
}

constexpr const char *kDescription =
    "ostrid-mqtt: the Ostrid USB relay-timers on an MQTT broker. Each timer present is announced under "
    "<base-topic>/<id>/ (its serial made safe for topics, or port-<port>) and to Home Assistant's MQTT "
    "discovery; JSON commands on <base-topic>/<id>/set program it as ostridctl does, each answered on "
    "<base-topic>/<id>/result.";

// The times in this text are written out by hand and do not follow the constants used for the
// commands, so a change to the floor or the initial times has to be made here too.
constexpr const char *kFooter =
    "Commands, one JSON object each on <base-topic>/<id>/set:\n"
    "  {\"mode\": 3, \"t1_ms\": 2000, \"t2_ms\": 500}     modes 1 to 9 with their times\n"
    "  {\"mode\": 1, \"t1\": \"1h2m3s\"}                  times also as ostridctl's TIME\n"
    "  {\"mode\": 10, \"steps\": [{\"relay\": \"On\", \"ms\": 1000}], \"repeat\": true}\n"
    "  {\"relay\": \"on\"}                               the relay on or off\n"
    "  {\"prepare\": {\"mode\": 3, \"t1\": \"2s\"}}, {\"send\": \"prepared\"}   Home Assistant's entities\n"
    "An \"id\" in a command is echoed in its result. Times below 100 ms are raised to 100 ms\n"
    "(a sequence step's 0 stays 0); an omitted t1 is 2 s, t2 1 s.\n\n"
    "Retained topics: <base-topic>/bridge/state (online; offline as the last will and on a\n"
    "clean stop), <base-topic>/<id>/availability (online while the timer is plugged in),\n"
    "<base-topic>/<id>/state (the last program sent, and when).\n\n"
    "The password is read from --password-file, which only its owner may read; it is never\n"
    "taken from the command line. mqtts:// verifies the broker's certificate against --cafile\n"
    "or the system's certificates. Each event is logged as one line on stderr.\n\n"
    "The service's configuration file is /etc/ostrid/mqtt.conf.";

} // namespace

Broker ParseBroker(const std::string &url)
{
    Broker broker;
    std::string_view rest(url);
    if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("mqtts://")) {
        // The TLS default port is set before the port is looked for, so one written in the URL
        // replaces it.
        rest.remove_prefix(8);
        broker.tls = true;
        broker.port = 8883;
    } else {
        throw std::runtime_error("the broker '" + url + "' is no mqtt://host:port or mqtts://host:port");
    }
    // Just one slash is dropped; a second stays in the host or the port and is refused below.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    // An IPv6 address has colons of its own, so its end is found by the bracket and not by a
    // colon.
    if (rest.starts_with("[")) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            throw std::runtime_error("the broker '" + url + "' has a '[' without its ']'");
        broker.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw std::runtime_error("the broker '" + url + "' has something else than :port after ']'");
            broker.port = Port(url, rest.substr(1));
        }
    } else {
        // Without a colon the position is npos, substr then takes the whole rest as the host, and
        // the default port stays. A colon with nothing after it is refused by Port.
        const std::size_t colon = rest.rfind(':');
        broker.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            broker.port = Port(url, rest.substr(colon + 1));
    }
    if (broker.host.empty())
        throw std::runtime_error("the broker '" + url + "' names no host");
    // Catches paths, user names and queries that ended up in the host, such as user@host.
    if (broker.host.find_first_of("/@?# ") != std::string::npos)
        throw std::runtime_error("the broker '" + url + "' is no mqtt://host:port or mqtts://host:port");
    return broker;
}

// Every refusal is thrown, and the Descriptor closes the file on each way out.
std::string ReadPasswordFile(const std::string &path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (fd.get() < 0)
        throw std::runtime_error("the password file '" + path + "' cannot be read: " + std::strerror(errno));
    // Asks about the open descriptor and not the path, so the file checked is the one read even if
    // the path is replaced in between.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw std::runtime_error("the password file '" + path + "' cannot be read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("the password file '" + path + "' is not a plain file");
    // 077 covers the group's and the others' bits: mode 0640 leaves 040 and is refused, while 0600
    // and 0400 leave 0 and pass.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw std::runtime_error("the password file '" + path + "' is open to others than its owner (mode " +
                                 mode + "); refused: make it the owner's alone with chmod 600");
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error("the password file '" + path +
                                     "' cannot be read: " + std::strerror(errno));
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // MQTT carries a password's length in 16 bits, hence 65535. The limit counts the whole
        // file, not just its first line, and also bounds the memory used.
        if (text.size() > 65535)
            throw std::runtime_error("the password file '" + path + "' is longer than a password can be");
    }
    // Cutting at either character handles Windows line ends too: abc, CR, LF gives abc. A file
    // without a line end is taken whole.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.empty())
        throw std::runtime_error("the password file '" + path + "' holds no password on its first line");
    return text;
}

// `name` is the option as the user types it, for the message. The empty check must come first,
// since front() and back() need at least one character.
void CheckTopicPrefix(const std::string &name, const std::string &value)
{
    if (value.empty())
        throw std::runtime_error(name + " is empty");
    if (value.find_first_of("+#") != std::string::npos)
        throw std::runtime_error(name + " '" + value + "' holds a wildcard (+ or #)");
    if (value.front() == '/' || value.back() == '/')
        throw std::runtime_error(name + " '" + value + "' starts or ends with '/'");
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as control
    // characters without the cast. The message leaves the value out, so the control character is
    // not printed.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::runtime_error(name + " holds a control character");
}

// Works in two stages: CLI11 fills the fields of `options` through references, then the checks
// that span several options run and the derived fields are set. `options` is declared before `app`
// so that it outlives those references.
ParseOutcome ParseOptions(int argc, char **argv, const std::string &host)
{
    Options options;
    CLI::App app(kDescription, "ostrid-mqtt");
    app.footer(kFooter);
    app.get_formatter()->column_width(32);
    app.set_version_flag("-V,--version", std::string("ostrid-mqtt ") + kVersion,
                         "Print the version and exit");
    app.set_config("--config", "",
                   "Read the options from FILE: one 'key = value' a line, the keys as the long "
                   "options without their dashes; an option on the command line wins")
        ->type_name("FILE");
    // An unknown key in the file is an error, so a misspelt option stops the start instead of
    // being ignored.
    app.allow_config_extras(false);
    // An option given twice takes its last value, as a command line after a
    // configuration file does.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Options copy the defaults set above when they are added, so the add_option calls must stay
    // below that line. capture_default_str shows the field's present value in the help, which
    // keeps the default in one place, the Options struct.
    app.add_option("--broker", options.broker, "The broker: mqtt://host:port, or mqtts://host:port for TLS")
        ->type_name("URL")
        ->capture_default_str();
    app.add_option("--cafile", options.cafile,
                   "The CA certificates (PEM) that the broker's certificate must verify against; without it, "
                   "the system's")
        ->type_name("FILE");
    app.add_option("--cert", options.cert, "This client's certificate (PEM), for brokers that ask for one")
        ->type_name("FILE");
    app.add_option("--key", options.key, "The private key (PEM) of --cert")->type_name("FILE");
    app.add_option("--username", options.username, "The user name at the broker")->type_name("NAME");
    app.add_option("--password-file", options.passwordFile,
                   "Read the password from FILE's first line; FILE must be its owner's alone (mode 600)")
        ->type_name("FILE");
    app.add_option("--base-topic", options.baseTopic,
                   "The topics' prefix; a second bridge on one broker takes "
                   "its own")
        ->type_name("TOPIC")
        ->capture_default_str();
    app.add_option("--discovery-prefix", options.discoveryPrefix, "Home Assistant's discovery prefix")
        ->type_name("TOPIC")
        ->capture_default_str();
    app.add_option("--client-id", options.clientId,
                   "The MQTT client id, fixed so that the broker keeps the commands sent while the bridge is "
                   "away (default ostrid-mqtt-<hostname>)")
        ->type_name("ID");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --version also arrive here as exceptions; exit prints their text and returns
        // 0. CLI11's various error codes all become 2.
        const int code = app.exit(error);
        return {std::nullopt, code == 0 ? 0 : 2};
    }

    try {
        // Must come first, as the TLS check below reads parsedBroker.
        options.parsedBroker = ParseBroker(options.broker);
        CheckTopicPrefix("--base-topic", options.baseTopic);
        CheckTopicPrefix("--discovery-prefix", options.discoveryPrefix);
        if (!options.parsedBroker.tls &&
            (!options.cafile.empty() || !options.cert.empty() || !options.key.empty()))
            throw std::runtime_error("--cafile, --cert and --key are for TLS: the broker must be mqtts://");
        // True when exactly one of the two is given.
        if (options.cert.empty() != options.key.empty())
            throw std::runtime_error("--cert and --key go together");
        if (!options.passwordFile.empty() && options.username.empty())
            throw std::runtime_error("--password-file needs --username");
        // Filled in after parsing because it depends on the host name.
        if (options.clientId.empty())
            options.clientId = "ostrid-mqtt-" + (host.empty() ? std::string("localhost") : host);
        // Read last, so the file is not opened when another option is already refused.
        if (!options.passwordFile.empty())
            options.password = ReadPasswordFile(options.passwordFile);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ostrid-mqtt: %s\n", error.what());
        return {std::nullopt, 2};
    }
    return {std::move(options), 0};
}

} // namespace ostrid::mqtt

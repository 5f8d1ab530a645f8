/*
 * Carries commands from an MQTT broker to the relay timers plugged into this machine, and their
 * state back. Run's thread watches for signals and for timers coming and going, a network thread
 * drives libmosquitto, and each timer has a worker thread that alone touches its device
 * connection. A command goes from OnMessage into the timer's job queue, then through Work, Handle
 * and Execute to Reply; Arrive and Leave put Open and Close jobs at the front of that queue. A
 * timer's fields are shared under its own mutex and the map under timersMutex_, which is taken
 * first where both are held.
 */
#include "Bridge.h"

#include "MqttBuild.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace ostrid::mqtt {

using nlohmann::json;

namespace {

// Commands waiting for one timer beyond this are refused as busy: a
// publisher that floods one timer learns so at once.
constexpr std::size_t kMaxWaiting = 256;
// The broker keeps the session (subscriptions and QoS 1 commands) this long
// after the bridge went away.
constexpr int kSessionExpirySeconds = 24 * 60 * 60;
// The broker expects to hear from the client within this time; NetworkLoop's half-second turns
// give libmosquitto ample chance to send its pings.
constexpr int kKeepAliveSeconds = 30;
// The wait doubles after each failed attempt and is cut at kLongestRetry: 1, 2, 4, 8, 16, then 30
// s rather than 32.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(30);
// How long a clean stop waits for the broker to take its last messages.
constexpr auto kStopWait = std::chrono::seconds(3);

std::string Now()
{
    // One reading of the clock gives both the seconds and the milliseconds; two readings could
    // fall on either side of a second's turn and disagree.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    // gmtime_r fills a struct of the caller's. The one gmtime returns is shared, and several
    // workers may be stamping their commands at once.
    gmtime_r(&seconds, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. A four-digit year gives 24
    // characters, well inside the buffer.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

// These words are the error field of a reply, so programs may compare them: changing one changes
// the interface. A status without a case of its own becomes "failed".
const char *ErrorCode(int status)
{
    switch (status) {
    case OSTRID_BUSY:
        return "busy";
    case OSTRID_DISCONNECTED:
        return "disconnected";
    case OSTRID_NOT_CONNECTED:
    case OSTRID_NOT_FOUND:
        return "offline";
    case OSTRID_NO_ACCESS:
        return "no_access";
    case OSTRID_LOCK_REFUSED:
        return "lock_refused";
    case OSTRID_OPEN_FAILED:
        return "open_failed";
    case OSTRID_AMBIGUOUS:
        return "ambiguous";
    case OSTRID_INVALID_ARGUMENT:
        return "invalid";
    default:
        return "failed";
    }
}

// The reply to a command of which nothing was sent.
json NothingSent(const std::string &error, const std::string &message)
{
    return {{"ok", false}, {"error", error}, {"message", message}, {"sent", false}};
}

// A timer's prepared program, as its state and the prepare reply show it.
json PreparedJson(const Prepared &prepared)
{
    // A null mode means that none has been prepared yet; the two times are shown regardless.
    return {{"mode", prepared.mode ? json(*prepared.mode) : json(nullptr)},
            {"t1_ms", prepared.t1},
            {"t2_ms", prepared.t2}};
}

// Why a call failed: the library's words (for the connection, or for the
// thread where there is none), else its status in words.
std::string FailureWords(const ostrid_timer *connection, int status)
{
    // With a null connection the words belong to the calling thread, so this has to run on the
    // thread whose call failed.
    std::string why = ostrid_last_error(connection);
    if (why.empty())
        why = ostrid_status_text(status);
    return why;
}

// The default covers both a report without a loss and a value that has no name here.
const char *LossName(int loss)
{
    switch (loss) {
    case OSTRID_LOSS_REQUEST:
        return "request";
    case OSTRID_LOSS_NO_ANSWER:
        return "no_answer";
    case OSTRID_LOSS_ANSWER:
        return "answer";
    default:
        return "none";
    }
}

// Turns an empty string into the null pointer by which the C calls are told that a value is not
// given. The pointer borrows the string's memory, so the string must outlive the call and stay
// unchanged during it.
const char *Text(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// For id a, serial 12, port 1-2 and path p this gives "a (serial 12, port 1-2, p)"; with nothing
// but the id it gives "a (no serial)". The caller holds the timer's lock, as the serial, port and
// path can change when it is plugged in again.
std::string Describe(const TimerNames &names, const std::string &path)
{
    std::string text = names.id + " (";
    text += names.serial.empty() ? "no serial" : "serial " + names.serial;
    if (!names.port.empty())
        text += ", port " + names.port;
    if (!path.empty())
        text += ", " + path;
    return text + ")";
}

// Properties of a message in libmosquitto's list, freed with it.
class Properties {
  public:
    Properties() = default;
    ~Properties() { mosquitto_property_free_all(&list_); }
    // A copy would hold the same list, and the two destructors would free it twice.
    Properties(const Properties &) = delete;
    Properties &operator=(const Properties &) = delete;
    // The library's add calls need the address of the head pointer: a null head is an empty list,
    // and the first property added replaces it.
    mosquitto_property **out() { return &list_; }
    const mosquitto_property *get() const { return list_; }

  private:
    mosquitto_property *list_ = nullptr;
};

} // namespace

// Builds the whole line first and writes it under one lock, so that lines from different threads
// do not mix. It takes no lock of the bridge's, which lets callers log while holding a timer's.
void Log(const std::string &line)
{
    static std::mutex mutex;
    std::string text = "ostrid-mqtt: ";
    // Control characters become '?', so text that came in over MQTT cannot start a log line of its
    // own. The cast matters where char is signed: byte 0xC3 would be negative, count as below 0x20
    // and spoil UTF-8 text.
    for (const char c : line)
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    text += '\n';
    const std::lock_guard<std::mutex> lock(mutex);
    const char *at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text: if 20 of 50 bytes go out, the next turn starts at
        // the 21st with 30 left. An interrupted call is repeated; on another failure the rest of
        // the line is dropped, since logging must not stop the bridge.
        const ssize_t written = ::write(STDERR_FILENO, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Only prepares the client; nothing connects yet. The protocol version, will, login and TLS
// settings have to be in place before Connect, because they shape the connection it makes. A
// setting that is refused throws.
Bridge::Bridge(Options options, std::string host) : options_(std::move(options))
{
    context_.baseTopic = options_.baseTopic;
    context_.prefix = options_.discoveryPrefix;
    context_.node = NodeName(host, options_.baseTopic);
    context_.host = host;
    context_.version = kVersion;

    // False asks the broker to resume the session kept under this client id instead of starting a
    // clean one. The callbacks get this pointer back as self, so the object must stay at one
    // address while the client lives.
    mosq_ = mosquitto_new(options_.clientId.c_str(), false, this);
    if (mosq_ == nullptr)
        throw std::runtime_error(std::string("the MQTT client could not be made: ") + std::strerror(errno));
    // Session expiry, response topics, correlation data and the subscription options used below
    // exist only in version 5 of the protocol.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Workers publish while the network thread is inside mosquitto_loop. As the library's own loop
    // thread is not used, it has to be told that several threads call it.
    mosquitto_threaded_set(mosq_, true);
    // In version 5 a session without an expiry interval ends with its connection, and commands
    // published meanwhile would be lost. The list is used again by each Connect and freed in the
    // destructor.
    mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 kSessionExpirySeconds);

    // The broker itself publishes this retained "offline" if the bridge vanishes without a proper
    // disconnect, replacing the "online" from Announce. The 7 is the length of the word without
    // its terminating zero, so the two must change together.
    const std::string will = options_.baseTopic + "/bridge/state";
    if (mosquitto_will_set_v5(mosq_, will.c_str(), 7, "offline", 1, true, nullptr) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the broker's last will could not be set");
    if (!options_.username.empty()) {
        // An empty password is passed as null, which logs in with a user name alone.
        const int rc = mosquitto_username_pw_set(mosq_, options_.username.c_str(), Text(options_.password));
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(std::string("the user name is refused: ") + mosquitto_strerror(rc));
    }
    if (options_.parsedBroker.tls) {
        if (options_.cafile.empty())
            mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // Each of the three calls runs only if the one before it succeeded, so rc holds the first
        // failure when it is tested below.
        int rc = mosquitto_tls_set(mosq_, Text(options_.cafile), nullptr, Text(options_.cert),
                                   Text(options_.key), nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr); // the peer's certificate verified
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(mosq_, false); // and its name
        if (rc != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("TLS could not be set up with --cafile '" + options_.cafile + "'" +
                                     (options_.cert.empty() ? "" : ", --cert '" + options_.cert + "'") +
                                     ": " +
                                     (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)));
        }
    }

    // The callbacks are lambdas without captures because the library takes plain C function
    // pointers; each finds its bridge through self.
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto *, void *self, int reason, int, const mosquitto_property *) {
            static_cast<Bridge *>(self)->OnConnect(reason);
        });
    mosquitto_disconnect_v5_callback_set(mosq_,
                                         [](mosquitto *, void *self, int reason, const mosquitto_property *) {
                                             static_cast<Bridge *>(self)->OnDisconnect(reason);
                                         });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *message,
                                                const mosquitto_property *properties) {
        static_cast<Bridge *>(self)->OnMessage(message, properties);
    });
    // For a QoS 1 message this runs once the broker has acknowledged it. Erasing an id that is not
    // in the set does nothing, so ordinary messages pass through here without effect; the set
    // matters only to ShutDownConnection.
    mosquitto_publish_v5_callback_set(mosq_,
                                      [](mosquitto *, void *self, int mid, int, const mosquitto_property *) {
                                          Bridge &bridge = *static_cast<Bridge *>(self);
                                          const std::lock_guard<std::mutex> lock(bridge.pendingMutex_);
                                          bridge.pending_.erase(mid);
                                      });
    // Keeps just the latest error text, which FailureText adds to the plain result code. It has a
    // mutex of its own because the library may log from whichever thread is calling it.
    mosquitto_log_callback_set(mosq_, [](mosquitto *, void *self, int level, const char *text) {
        if (level == MOSQ_LOG_ERR && text != nullptr) {
            Bridge &bridge = *static_cast<Bridge *>(self);
            const std::lock_guard<std::mutex> lock(bridge.logMutex_);
            bridge.lastLibraryError_ = text;
        }
    });
}

// After a completed Run both kinds of thread are already joined, and the stops here find nothing
// to do. Otherwise they are ended now: destroying a std::thread that is still joinable ends the
// whole program.
Bridge::~Bridge()
{
    if (network_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(networkMutex_);
            networkStop_ = true;
        }
        networkWake_.notify_all();
        network_.join();
    }
    StopWorkers();
    // Must come after both joins, since the network thread and the workers use the client until
    // they end.
    mosquitto_destroy(mosq_);
    mosquitto_property_free_all(&connectProperties_);
}

// The broker's side -----------------------------------------------------------

bool Bridge::Connect()
{
    {
        // Drops what an earlier attempt left behind, so that FailureText cannot attach an old
        // error to this one.
        const std::lock_guard<std::mutex> lock(logMutex_);
        lastLibraryError_.clear();
    }
    errno = 0;
    // Success means that the attempt is under way, not that the broker has agreed. Its answer
    // arrives later in mosquitto_loop, which calls OnConnect.
    const int rc =
        mosquitto_connect_bind_v5(mosq_, options_.parsedBroker.host.c_str(), options_.parsedBroker.port,
                                  kKeepAliveSeconds, nullptr, connectProperties_);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    Log("cannot connect to " + options_.broker + ": " + FailureText(rc));
    return false;
}

// Call this straight after the failing library call: for MOSQ_ERR_ERRNO the reason is in errno,
// which other calls may overwrite. It also uses up the stored library error, so a second call
// would not repeat it.
std::string Bridge::FailureText(int rc)
{
    std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    {
        const std::lock_guard<std::mutex> lock(logMutex_);
        if (!lastLibraryError_.empty())
            why += " (" + lastLibraryError_ + ")";
        lastLibraryError_.clear();
    }
    // The search runs after the library's text was added, because the result code can be a general
    // one while only that text mentions the certificate.
    if (rc == MOSQ_ERR_TLS || why.find("certificate") != std::string::npos)
        why = "the TLS handshake failed, the broker's certificate was not accepted: " + why;
    return why;
}

// Runs on the network thread until networkStop_ is set. Here session means that there is a
// connection attempt or connection to drive, while connected_ means that the broker has accepted
// it; between the two lies the broker's answer.
void Bridge::NetworkLoop()
{
    auto retry = kFirstRetry;
    bool session = false;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(networkMutex_);
            if (networkStop_)
                break;
        }
        if (!session) {
            session = Connect();
            if (!session) {
                std::unique_lock<std::mutex> lock(networkMutex_);
                // The predicate lets a stop end the wait at once, and keeps a spurious wake-up
                // from cutting the pause short.
                networkWake_.wait_for(lock, retry, [this] { return networkStop_; });
                retry = std::min(retry * 2, kLongestRetry);
                continue;
            }
        }
        // Waits at most 500 ms for traffic, which also bounds how long an idle connection takes to
        // notice a stop.
        const int rc = mosquitto_loop(mosq_, 500, 1);
        // The pause goes back to one second only once the broker has accepted. A broker that takes
        // the socket but refuses the login keeps seeing longer pauses.
        if (connected_)
            retry = kFirstRetry;
        if (rc != MOSQ_ERR_SUCCESS) {
            // Makes the next turn call Connect again, after the pause below.
            session = false;
            // Reading and clearing the flag in one step lets a loss be claimed by one place only,
            // here or OnDisconnect. refused_ is cleared the same way: OnConnect sets it after
            // logging the broker's own reason, which need not be followed by a vaguer one.
            if (connected_.exchange(false)) {
                Log("the connection to " + options_.broker + " is lost: " + mosquitto_strerror(rc) +
                    "; reconnecting");
            } else if (!refused_.exchange(false)) {
                // Refused before the broker took the connection: the TLS
                // handshake, or the broker closing it at once.
                Log("cannot connect to " + options_.broker + ": " + FailureText(rc));
            }
            std::unique_lock<std::mutex> lock(networkMutex_);
            networkWake_.wait_for(lock, retry, [this] { return networkStop_; });
            retry = std::min(retry * 2, kLongestRetry);
        }
    }
    // Without a session there is nothing to send the farewell over.
    if (session)
        ShutDownConnection();
}

void Bridge::OnConnect(int reason)
{
    if (reason != 0) {
        std::string why = mosquitto_reason_string(reason);
        if (reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD || reason == MQTT_RC_NOT_AUTHORIZED)
            why += ": check --username and --password-file";
        Log("the broker " + options_.broker + " refused the connection: " + why);
        // Tells NetworkLoop, which sees the failed loop next, that the reason is already in the
        // log.
        refused_ = true;
        return;
    }
    // Has to be set before Announce, because Publish drops retained messages while it is false.
    connected_ = true;
    Log("connected to " + options_.broker + " as " + options_.clientId);
    const std::string base = options_.baseTopic;
    struct Subscription {
        std::string topic;
        int options;
    };
    // Subscribing anew on each connection, even to a kept session, makes the broker send its
    // retained messages again. Without retain-as-published a live message arrives with its retain
    // flag cleared, so for state and availability the flag marks what the broker had stored.
    // No-local keeps the bridge's own publications on those two topics from coming back.
    for (const Subscription &subscription : {
             // Retain as published: a retained command is told from a live one.
             Subscription{base + "/+/set", MQTT_SUB_OPT_RETAIN_AS_PUBLISHED},
             Subscription{options_.discoveryPrefix + "/status", 0},
             // Availability left online by an earlier run, for timers that
             // are not here now.
             Subscription{base + "/+/availability", MQTT_SUB_OPT_NO_LOCAL},
             // The state an earlier run left, for the program prepared
             // there (Home Assistant shows it).
             Subscription{base + "/+/state", MQTT_SUB_OPT_NO_LOCAL},
         }) {
        const int rc = mosquitto_subscribe_v5(mosq_, nullptr, subscription.topic.c_str(), 1,
                                              subscription.options, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            Log("cannot subscribe to " + subscription.topic + ": " + mosquitto_strerror(rc));
    }
    // Comes after the subscriptions, so the broker gets the requests for what an earlier run left
    // before the new values that replace it.
    Announce();
}

// Reason 0 is a disconnect the bridge asked for, which ShutDownConnection logs itself.
void Bridge::OnDisconnect(int reason)
{
    if (reason != 0 && connected_.exchange(false))
        Log("the connection to " + options_.broker + " is lost: " + mosquitto_reason_string(reason) +
            "; reconnecting");
}

// Runs on the network thread, from OnConnect and when Home Assistant reports itself online. It
// repeats what should be retained, since Publish drops such messages while there is no connection.
void Bridge::Announce()
{
    Publish(options_.baseTopic + "/bridge/state", "online", true);
    const Message bridge = BridgeDiscovery(context_);
    Publish(bridge.first, bridge.second.dump(), true);
    // A copy of the pointers, so that the map is not locked during the publishing and each timer
    // is locked only for its own turn.
    const std::vector<Timer *> timers = TimersNow();
    for (Timer *timer : timers) {
        const std::lock_guard<std::mutex> lock(timer->mutex);
        PublishDiscovery(*timer);
        // A timer whose first open since it arrived has not ended yet is
        // told by the worker once it has, not as offline before that.
        const bool opening =
            timer->present && !timer->online && timer->connectionGeneration != timer->generation;
        if (!opening)
            PublishAvailability(*timer);
        // A timer about which nothing is known yet publishes no state: an empty one would
        // overwrite the retained state of an earlier run that Restore is to read.
        if (!timer->program.is_null() || !timer->relay.is_null() || timer->prepared.mode)
            PublishState(*timer);
    }
}

// Sends with QoS 1 from whichever thread calls it. Callers may hold a timer's lock, as no timer's
// lock is taken here.
void Bridge::Publish(const std::string &topic, const std::string &payload, bool retain,
                     const mosquitto_property *properties, int *mid)
{
    // What is retained is published anew on every connection: nothing of
    // it waits in the session meanwhile.
    if (retain && !connected_)
        return;
    int sent = 0;
    const int rc = mosquitto_publish_v5(mosq_, &sent, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), 1, retain, properties);
    // Without a connection a QoS 1 message waits in the session; what is
    // retained is published again on the next connection anyway.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
        Log("cannot publish to " + topic + ": " + mosquitto_strerror(rc));
    if (mid != nullptr)
        *mid = sent;
}

// The caller holds the timer's lock. Publishing inside it keeps the messages in the order in which
// the value changed.
void Bridge::PublishAvailability(Timer &timer)
{
    Publish(options_.baseTopic + "/" + timer.names.id + "/availability", timer.online ? "online" : "offline",
            true);
}

void Bridge::PublishState(Timer &timer)
{
    const json prepared = PreparedJson(timer.prepared);
    // The retained message replaces the previous one whole, so it carries every part of the state
    // and not just what changed. Restore reads these same keys after a restart: a key renamed here
    // must be renamed there.
    const json state = {
        {"program", timer.program},
        {"program_at", timer.programAt.empty() ? json(nullptr) : json(timer.programAt)},
        {"relay", timer.relay},
        {"relay_at", timer.relayAt.empty() ? json(nullptr) : json(timer.relayAt)},
        {"prepared", prepared},
    };
    Publish(options_.baseTopic + "/" + timer.names.id + "/state", state.dump(), true);
}

void Bridge::PublishDiscovery(Timer &timer)
{
    for (const Message &message : TimerDiscovery(context_, timer.names))
        Publish(message.first, message.second.dump(), true);
}

// Answers on the timer's result topic and, where the command named a response topic, there as
// well. The result is taken by value because the command's id is added to it.
void Bridge::Reply(const std::string &id, const Job &job, json result)
{
    if (!job.id.is_null())
        result["id"] = job.id;
    // A reply may repeat text from the command. Bytes that are not valid UTF-8 are replaced here,
    // where dump would by default throw.
    const std::string payload = result.dump(-1, ' ', false, json::error_handler_t::replace);
    Publish(options_.baseTopic + "/" + id + "/result", payload, false);
    if (!job.responseTopic.empty()) {
        // Owns the list until the publish has returned, and then frees it.
        Properties properties;
        // The cast to 16 bits loses nothing, since the length came from the library as a 16-bit
        // number in OnMessage.
        if (!job.correlation.empty())
            mosquitto_property_add_binary(properties.out(), MQTT_PROP_CORRELATION_DATA,
                                          job.correlation.data(),
                                          static_cast<std::uint16_t>(job.correlation.size()));
        Publish(job.responseTopic, payload, false, properties.get());
    }
}

// Runs on the network thread, so it does no device work: a slow timer would hold up the pings and
// the other timers' messages. A command is checked, then queued for the worker or refused at once.
void Bridge::OnMessage(const mosquitto_message *message, const mosquitto_property *properties)
{
    const std::string topic = message->topic != nullptr ? message->topic : "";
    // An empty message may come with a null payload, which a view of length zero allows.
    const std::string_view payload(static_cast<const char *>(message->payload),
                                   static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    if (topic == options_.discoveryPrefix + "/status") {
        if (payload == "online") {
            Log("Home Assistant is online: the discovery is published again");
            Announce();
        }
        return;
    }
    // The slash keeps a base topic "relay" from also matching "relays/x/set".
    const std::string base = options_.baseTopic + "/";
    if (!topic.starts_with(base))
        return;
    const std::string rest = topic.substr(base.size());
    // After the base, "t1/set" splits into id "t1" and leaf "set". With more levels the leaf keeps
    // its slash, as in "a/set", and matches none of the names below.
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return;
    const std::string id = rest.substr(0, slash);
    const std::string leaf = rest.substr(slash + 1);

    if (leaf == "state") {
        if (message->retain)
            Restore(id, payload);
        return;
    }
    if (leaf == "availability") {
        if (!message->retain || payload != "online")
            return;
        // An unknown timer counts as offline. A known one is asked under its lock, which is let go
        // before the publish.
        Timer *timer = Find(id);
        bool online = false;
        if (timer != nullptr) {
            const std::lock_guard<std::mutex> lock(timer->mutex);
            online = timer->online;
        }
        if (!online && id != "bridge") {
            Log("timer " + id + " is not here: its availability is set offline");
            Publish(topic, "offline", true);
        }
        return;
    }
    if (leaf != "set" || (message->retain && payload.empty()))
        return; // an empty retained message only clears one

    Job job;
    char *responseTopic = nullptr;
    // The library hands out copies that the caller must free, here and for the correlation data.
    // That data is read only beside a response topic, as Reply uses it nowhere else.
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
            nullptr &&
        responseTopic != nullptr) {
        job.responseTopic = responseTopic;
        std::free(responseTopic);
        void *data = nullptr;
        std::uint16_t length = 0;
        if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false) !=
                nullptr &&
            data != nullptr) {
            // Copied by length because the data is binary and may contain zero bytes.
            job.correlation.assign(static_cast<const char *>(data), length);
            std::free(data);
        }
    }
    // A retained command would run again at every connection.
    Parsed parsed = ParseCommand(payload);
    // The payload was parsed first all the same, so that the refusal can carry the publisher's id.
    if (message->retain) {
        parsed.command.reset();
        parsed.refusal = {
            "retained",
            "a command is never taken from a retained message; publish it without the retain flag"};
    }
    job.id = parsed.id;
    if (!parsed.command) {
        Log("timer " + id + ": command refused, nothing sent: " + parsed.refusal.message);
        Reply(id, job, NothingSent(parsed.refusal.error, parsed.refusal.message));
        return;
    }
    Timer *timer = Find(id);
    if (timer == nullptr) {
        Reply(id, job, NothingSent("no_timer", "no timer " + id + " has been here since the bridge started"));
        return;
    }
    job.command = *parsed.command;
    // Held from the test of present to the push, so the timer cannot be marked as unplugged
    // between them. The refusals let it go before they publish.
    std::unique_lock<std::mutex> lock(timer->mutex);
    if (!timer->present) {
        lock.unlock();
        Reply(id, job, NothingSent("offline", "timer " + id + " is not plugged in"));
        return;
    }
    // With 256 jobs waiting the next command is refused. The job being run has already left the
    // queue and is not counted.
    if (timer->jobs.size() >= kMaxWaiting) {
        lock.unlock();
        Reply(id, job,
              NothingSent("busy", std::to_string(kMaxWaiting) + " commands are waiting for timer " + id +
                                      " already"));
        return;
    }
    timer->jobs.push_back(std::move(job));
    // Let go before the notify, so that the worker does not wake only to wait for this lock.
    lock.unlock();
    timer->wake.notify_one();
}

// Takes over what an earlier run left retained for a timer this run already knows. Nothing is
// published or sent to the device: the broker holds this state already.
void Bridge::Restore(const std::string &id, std::string_view payload)
{
    Timer *timer = Find(id);
    if (timer == nullptr)
        return;
    // Parsed without exceptions: bad JSON gives a discarded value, which is not an object and ends
    // the restore.
    const json state = json::parse(payload, nullptr, false);
    if (!state.is_object())
        return;
    const std::lock_guard<std::mutex> lock(timer->mutex);
    if (timer->prepared.mode || !timer->program.is_null() || !timer->relay.is_null())
        return; // this run has its own
    // The type is tested before the value is read. 4294967295 is kept; 4294967296, -5, "10" and a
    // missing value all give the fallback.
    const auto number = [](const json &value, std::uint32_t fallback) {
        return value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu
                   ? value.get<std::uint32_t>()
                   : fallback;
    };
    if (const auto prepared = state.find("prepared"); prepared != state.end() && prepared->is_object()) {
        const json mode = prepared->value("mode", json());
        // A mode outside 1 to 9 leaves the timer with none prepared, while the two times are still
        // taken.
        if (mode.is_number_unsigned() && mode.get<std::uint64_t>() >= 1 && mode.get<std::uint64_t>() <= 9)
            timer->prepared.mode = mode.get<int>();
        timer->prepared.t1 = number(prepared->value("t1_ms", json()), kInitialT1Ms);
        timer->prepared.t2 = number(prepared->value("t2_ms", json()), kInitialT2Ms);
    }
    if (const auto program = state.find("program"); program != state.end() && program->is_object()) {
        // Kept as it was stored and only published again; it is not read as a command.
        timer->program = *program;
        timer->programAt =
            state.value("program_at", json()).is_string() ? state["program_at"].get<std::string>() : "";
    }
    const json relay = state.value("relay", json());
    // Comparing with the two words also sorts out null and other types, so the relay stays unknown
    // unless it was stored as on or off.
    if (relay == "on" || relay == "off") {
        timer->relay = relay;
        timer->relayAt =
            state.value("relay_at", json()).is_string() ? state["relay_at"].get<std::string>() : "";
    }
}

// Runs on the network thread after its loop has ended, so it has to drive mosquitto_loop itself
// for anything to be sent or acknowledged.
void Bridge::ShutDownConnection()
{
    // After a proper disconnect the broker discards the last will, so each "offline" has to be
    // published by hand first.
    if (connected_) {
        const std::vector<Timer *> timers = TimersNow();
        std::vector<int> mids;
        for (Timer *timer : timers) {
            int mid = 0;
            Publish(options_.baseTopic + "/" + timer->names.id + "/availability", "offline", true, nullptr,
                    &mid);
            mids.push_back(mid);
        }
        int mid = 0;
        Publish(options_.baseTopic + "/bridge/state", "offline", true, nullptr, &mid);
        mids.push_back(mid);
        {
            // The ids go in as one set; the publish callback takes each out as its acknowledgement
            // arrives.
            const std::lock_guard<std::mutex> lock(pendingMutex_);
            pending_.insert(mids.begin(), mids.end());
        }
        const auto until = std::chrono::steady_clock::now() + kStopWait;
        // The acknowledgements come in through this loop: none is missed
        // between the insertion above and the test below.
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(pendingMutex_);
                if (pending_.empty())
                    break;
            }
            // The time is tested between turns of up to 100 ms, so the wait can pass its three
            // seconds by about one turn. A failed loop ends it early, since no more
            // acknowledgements can come.
            if (std::chrono::steady_clock::now() > until || mosquitto_loop(mosq_, 100, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
    mosquitto_disconnect_v5(mosq_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    // One more turn gives the disconnect queued above the chance to go out.
    mosquitto_loop(mosq_, 100, 1);
    if (connected_.exchange(false))
        Log("offline published, the connection to " + options_.broker + " closed");
}

// The timers' side ------------------------------------------------------------

Bridge::Timer *Bridge::Find(const std::string &id)
{
    const std::lock_guard<std::mutex> lock(timersMutex_);
    const auto found = timers_.find(id);
    return found == timers_.end() ? nullptr : found->second.get();
}

// Records that a timer is plugged in and queues its first open. Run calls it for the timers listed
// at the start and for those the monitor announces; a null text counts as empty.
void Bridge::Arrive(const char *serialText, const char *portText, const char *pathText,
                    const char *productText)
{
    const std::string serial = serialText != nullptr ? serialText : "";
    const std::string port = portText != nullptr ? portText : "";
    const std::string path = pathText != nullptr ? pathText : "";
    Timer *timer = nullptr;
    {
        // Held through the search and the insertion, so the map cannot change between them. The
        // timers' own locks are taken inside it, in the order Leave uses; the reverse order
        // elsewhere could deadlock.
        const std::lock_guard<std::mutex> lock(timersMutex_);
        for (auto &[id, known] : timers_) {
            const std::lock_guard<std::mutex> timerLock(known->mutex);
            if (known->present && known->path == path && !path.empty())
                return; // listed and announced by the monitor both
        }
        // The same timer again keeps its id: by serial and port, by serial
        // where it moved to another port, by port where it has no serial.
        const auto pick = [this](auto fits) -> Timer * {
            for (auto &[id, known] : timers_) {
                const std::lock_guard<std::mutex> timerLock(known->mutex);
                // Only absent timers can be taken up again, so two that share a serial and are
                // plugged in together get separate entries.
                if (!known->present && fits(known->names))
                    return known.get();
            }
            return nullptr;
        };
        // A timer with serial 7 that left port 1 and returns on port 2 fails the first search, is
        // found by serial alone in the second and keeps its id.
        if (!serial.empty()) {
            timer =
                pick([&](const TimerNames &names) { return names.serial == serial && names.port == port; });
            if (timer == nullptr)
                timer = pick([&](const TimerNames &names) { return names.serial == serial; });
        } else {
            timer = pick([&](const TimerNames &names) { return names.serial.empty() && names.port == port; });
        }
        if (timer == nullptr) {
            std::set<std::string> taken;
            for (auto &[id, known] : timers_)
                taken.insert(id);
            auto made = std::make_unique<Timer>();
            // Set before the timer enters the map and not changed afterwards, which is why other
            // threads may read the id without the timer's lock.
            made->names.id = ChooseId(serial, port, taken);
            timer = made.get();
            timers_.emplace(made->names.id, std::move(made));
            // One worker serves the entry until the bridge stops, through later unplugging and
            // return too. It finds an empty queue and waits until the Open job is pushed below.
            timer->worker = std::thread([this, timer] { Work(*timer); });
        }
    }
    {
        const std::lock_guard<std::mutex> lock(timer->mutex);
        timer->present = true;
        // Marks a connection opened before this arrival as outdated: EnsureOpen compares the
        // number it was opened under with this one.
        ++timer->generation;
        timer->names.serial = serial;
        timer->names.port = port;
        // The monitor's arrivals bring no product name, so one known from before is kept.
        if (productText != nullptr && *productText != '\0')
            timer->names.product = productText;
        timer->path = path;
        Log("timer " + Describe(timer->names, path) + " plugged in");
        PublishDiscovery(*timer);
        // At the front, so that commands still in the queue do not hold up the open that decides
        // whether the timer is online.
        timer->jobs.push_front(Job{Job::Open, {}, nullptr, {}, {}});
    }
    timer->wake.notify_one();
}

void Bridge::Leave(const char *serialText, const char *portText, const char *pathText)
{
    const std::string serial = serialText != nullptr ? serialText : "";
    const std::string port = portText != nullptr ? portText : "";
    const std::string path = pathText != nullptr ? pathText : "";
    const std::lock_guard<std::mutex> lock(timersMutex_);
    for (auto &[id, timer] : timers_) {
        std::unique_lock<std::mutex> timerLock(timer->mutex);
        // The path decides where the event has one; otherwise port and serial must both match.
        const bool same =
            !path.empty() ? timer->path == path : timer->names.port == port && timer->names.serial == serial;
        if (!timer->present || !same)
            continue;
        // From here OnMessage refuses new commands, and those still queued fail in EnsureOpen,
        // without waiting for the worker to reach the Close job.
        timer->present = false;
        timer->online = false;
        Log("timer " + Describe(timer->names, timer->path) + " unplugged");
        PublishAvailability(*timer);
        // The connection is closed by a job rather than here, because the worker may be in the
        // middle of a call on it.
        timer->jobs.push_front(Job{Job::Close, {}, nullptr, {}, {}});
        timerLock.unlock();
        timer->wake.notify_one();
        return;
    }
}

std::vector<Bridge::Timer *> Bridge::TimersNow()
{
    // Timers are never removed while the bridge runs, so the pointers stay
    // good once the map's lock is let go.
    std::vector<Timer *> timers;
    const std::lock_guard<std::mutex> lock(timersMutex_);
    for (auto &[id, timer] : timers_)
        timers.push_back(timer.get());
    return timers;
}

// Sets all the stop flags before the first join, so the workers finish side by side and the wait
// is that of the slowest, not the sum. A second call finds nothing left to join.
void Bridge::StopWorkers()
{
    const std::vector<Timer *> timers = TimersNow();
    for (Timer *timer : timers) {
        {
            const std::lock_guard<std::mutex> lock(timer->mutex);
            timer->stop = true;
        }
        timer->wake.notify_one();
    }
    for (Timer *timer : timers)
        if (timer->worker.joinable())
            timer->worker.join();
}

void Bridge::Work(Timer &timer)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(timer.mutex);
            timer.wake.wait(lock, [&timer] { return timer.stop || !timer.jobs.empty(); });
            // Tested before the queue, so a stop is not delayed by waiting jobs; a job already
            // begun is finished first.
            if (timer.stop)
                break;
            // The job leaves the queue under the lock but is handled without it: a device call may
            // take long, and OnMessage, Leave and Announce need the lock meanwhile.
            job = std::move(timer.jobs.front());
            timer.jobs.pop_front();
        }
        Handle(timer, job);
    }
    // What had not started when the stop came is answered, not sent.
    std::deque<Job> left;
    {
        const std::lock_guard<std::mutex> lock(timer.mutex);
        left.swap(timer.jobs);
    }
    // Open and Close jobs have nobody waiting for an answer.
    for (const Job &job : left)
        if (job.type == Job::Run)
            Reply(
                timer.names.id, job,
                NothingSent("stopped", "the bridge stopped before this command was sent; nothing was sent"));
    ostrid_close(timer.connection);
    timer.connection = nullptr;
}

// Leaves the timer with a working connection, or with none, a failure status and the reason in
// why. With fresh set, a good connection is replaced too. Runs on the worker, with the timer's
// lock free.
int Bridge::EnsureOpen(Timer &timer, std::string &why, bool fresh)
{
    unsigned generation = 0;
    std::string serial;
    std::string port;
    std::string path;
    {
        const std::lock_guard<std::mutex> lock(timer.mutex);
        if (!timer.present) {
            why = "timer " + timer.names.id + " is not plugged in";
            return OSTRID_NOT_FOUND;
        }
        // Copied so that the open can run without the lock. The generation shows afterwards
        // whether the timer was plugged in anew in the meantime.
        generation = timer.generation;
        serial = timer.names.serial;
        port = timer.names.port;
        path = timer.path;
    }
    // A connection is reused only if it belongs to the present plugging-in and the library still
    // calls it usable.
    if (!fresh && timer.connection != nullptr && timer.connectionGeneration == generation) {
        ostrid_timer_info info{};
        if (ostrid_timer_about(timer.connection, &info) == OSTRID_OK && info.usable)
            return OSTRID_OK;
    }
    ostrid_close(timer.connection);
    timer.connection = nullptr;
    const int status = ostrid_open(Text(serial), Text(port), Text(path), &timer.connection);
    const std::lock_guard<std::mutex> lock(timer.mutex);
    if (status != OSTRID_OK) {
        why = FailureWords(nullptr, status);
        timer.connection = nullptr;
        // Logs when an online timer fails or on the first failure after an arrival. Further
        // failures while it stays offline are left to the caller to report.
        if (timer.online || timer.connectionGeneration != generation)
            Log("timer " + Describe(timer.names, timer.path) + " cannot be opened: " + why);
        timer.connectionGeneration = generation;
        // If the timer returned during the open, this failure concerns its earlier presence and
        // must not mark the new one offline.
        if (timer.online && timer.generation == generation) {
            timer.online = false;
            PublishAvailability(timer);
        }
        return status;
    }
    timer.connectionGeneration = generation;
    // A timer announced by the monitor is named by its connection.
    ostrid_timer_info info{};
    if (timer.names.product.empty() && ostrid_timer_about(timer.connection, &info) == OSTRID_OK &&
        info.product != nullptr && *info.product != '\0') {
        timer.names.product = info.product;
        PublishDiscovery(timer);
    }
    // If the timer left during the open it is not called online; the Close job that Leave queued
    // will close the connection just made.
    if (timer.generation == generation && timer.present && !timer.online) {
        timer.online = true;
        Log("timer " + Describe(timer.names, timer.path) + " online");
        PublishAvailability(timer);
    }
    return OSTRID_OK;
}

void Bridge::Handle(Timer &timer, Job &job)
{
    switch (job.type) {
    case Job::Open: {
        std::string why;
        // EnsureOpen publishes only a change from online to offline. A timer that has never been
        // online makes no such change, and Announce skips it while its first open is pending, so a
        // failed open has to be told here.
        if (EnsureOpen(timer, why, false) != OSTRID_OK) {
            const std::lock_guard<std::mutex> lock(timer.mutex);
            PublishAvailability(timer);
        }
        return;
    }
    case Job::Close:
        ostrid_close(timer.connection);
        timer.connection = nullptr;
        return;
    case Job::Run:
        Execute(timer, job);
        return;
    }
}

void Bridge::Execute(Timer &timer, const Job &job)
{
    // A reference is enough without the lock, as the id does not change after the timer is made.
    const std::string &id = timer.names.id;
    Command command = job.command;
    // Preparing changes only what is remembered; the device is not opened.
    if (command.kind == Kind::Prepare) {
        json prepared;
        {
            const std::lock_guard<std::mutex> lock(timer.mutex);
            // Fields the command leaves out keep their values: a prepare with t1 alone keeps the
            // earlier mode and t2.
            if (command.prepareMode)
                timer.prepared.mode = command.prepareMode;
            if (command.prepareT1)
                timer.prepared.t1 = *command.prepareT1;
            if (command.prepareT2)
                timer.prepared.t2 = *command.prepareT2;
            // Taken under the same lock as the change, so the reply and the published state agree.
            prepared = PreparedJson(timer.prepared);
            PublishState(timer);
        }
        Reply(id, job, {{"ok", true}, {"prepared", prepared}, {"sent", false}});
        return;
    }
    if (command.kind == Kind::SendPrepared) {
        Prepared prepared;
        {
            const std::lock_guard<std::mutex> lock(timer.mutex);
            // A copy, so that the command is built from one consistent set of values outside the
            // lock.
            prepared = timer.prepared;
        }
        Refusal refusal;
        const std::optional<Command> made = PreparedCommand(prepared, refusal);
        if (!made) {
            Reply(id, job, NothingSent(refusal.error, refusal.message));
            return;
        }
        command = *made;
    }

    // Made before the open because the log line for a failed open names it too.
    const json program = ProgramJson(command);
    std::string why;
    // A connection's reports keep what the last command left in them, as
    // the original library's did; each command on a connection of its own
    // reaches the timer as the same bytes as ostridctl's.
    int status = EnsureOpen(timer, why, true);
    if (status != OSTRID_OK) {
        Log("timer " + id + ": " + JsonText(program) + " not sent: " + why);
        Reply(id, job, NothingSent(ErrorCode(status), why));
        return;
    }
    switch (command.kind) {
    case Kind::Mode:
        status = ostrid_mode(timer.connection, command.mode, command.t1.sent, command.t2.sent);
        break;
    case Kind::Sequence:
        status = ostrid_sequence(timer.connection, command.steps.data(), command.stepCount, command.options);
        break;
    case Kind::Relay:
        status = ostrid_relay(timer.connection, command.relayOn ? 1 : 0);
        break;
    default:
        break;
    }
    ostrid_command_report report{};
    // Has to be read before the connection is closed further down.
    ostrid_last_command(timer.connection, &report);
    if (status == OSTRID_OK) {
        // One stamp serves both the state and the reply, so a subscriber can match the two.
        const std::string at = Now();
        {
            const std::lock_guard<std::mutex> lock(timer.mutex);
            if (command.kind == Kind::Relay) {
                timer.relay = command.relayOn ? "on" : "off";
                timer.relayAt = at;
            } else {
                timer.program = program;
                timer.programAt = at;
                timer.relay = nullptr; // the program runs the relay now
                timer.relayAt.clear();
            }
            PublishState(timer);
        }
        Log("timer " + id + ": sent " + JsonText(program));
        // Here sent holds the program itself; in a failure reply it is true or false.
        json result = {{"ok", true}, {"sent", program}, {"at", at}};
        if (const json raised = RaisedJson(command); !raised.is_null())
            result["raised_from"] = raised;
        Reply(id, job, std::move(result));
        return;
    }
    // The words come from the connection, so they are fetched before it is closed below. The
    // remembered program and relay are left alone: the state goes on showing the last command that
    // succeeded.
    why = FailureWords(timer.connection, status);
    json received = {{"transfers", report.transfers},
                     {"done", report.done},
                     {"failed_at", report.failed_at},
                     {"loss", LossName(report.loss)}};
    if (report.system_error != 0)
        received["system_error"] = report.system_error;
    Log("timer " + id + ": " + JsonText(program) + " failed: " + why + " (" + std::to_string(report.done) +
        " of " + std::to_string(report.transfers) + " transfers done)");
    // With 2 of 5 transfers done, sent is true, as part of the command has reached the timer; with
    // 0 done it is false.
    Reply(id, job,
          {{"ok", false},
           {"error", ErrorCode(status)},
           {"message", why},
           {"sent", report.done > 0},
           {"command", program},
           {"received", received}});
    // The timer goes offline but stays present until Leave, so later commands are still accepted
    // and a successful open brings it back online.
    if (status == OSTRID_DISCONNECTED) {
        ostrid_close(timer.connection);
        timer.connection = nullptr;
        const std::lock_guard<std::mutex> lock(timer.mutex);
        if (timer.online) {
            timer.online = false;
            PublishAvailability(timer);
        }
    }
}

// The run -------------------------------------------------------------------

int Bridge::Run(int signalFd)
{
    // The signals behind signalFd must already be blocked in every thread, or they take their
    // usual effect instead of arriving there. Threads started here inherit the caller's mask.
    Log(std::string("ostrid-mqtt ") + kVersion + ": broker " + options_.broker + ", base topic " +
        options_.baseTopic + ", discovery prefix " + options_.discoveryPrefix + ", client id " +
        options_.clientId);
    ostrid_monitor *monitor = nullptr;
    // Opened before the listing, so that a timer plugged in between the two is not missed; Arrive
    // drops one reported twice. Without a monitor the bridge still serves the timers that are
    // listed.
    if (ostrid_monitor_open(&monitor) != OSTRID_OK) {
        Log(std::string("timers plugged in later are not seen: ") + ostrid_last_error(nullptr));
        monitor = nullptr;
    }
    ostrid_timer_info *present = nullptr;
    std::size_t count = 0;
    if (ostrid_list(&present, &count) == OSTRID_OK) {
        for (std::size_t i = 0; i < count; ++i)
            Arrive(present[i].serial, present[i].port, present[i].path, present[i].product);
        ostrid_list_free(present, count);
    } else {
        Log(std::string("the timers present could not be listed: ") + ostrid_last_error(nullptr));
    }
    if (count == 0)
        Log("no timer is plugged in yet");

    // Started after the listing, so the timers present are in the map when the broker sends their
    // retained state and Restore can find them.
    network_ = std::thread([this] { NetworkLoop(); });

    for (;;) {
        // poll skips a descriptor of -1, so the second place stays idle while there is no monitor.
        // The wait has no time limit; only an event or a signal ends it.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {-1, POLLIN, 0}};
        if (monitor != nullptr)
            fds[1].fd = static_cast<int>(ostrid_monitor_handle(monitor));
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Log(std::string("waiting failed: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            // sigabbrev_np gives the name without its prefix: TERM becomes "SIGTERM" in the log.
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                Log(std::string("stopping on SIG") + sigabbrev_np(static_cast<int>(info.ssi_signo)));
            break;
        }
        if (fds[1].revents != 0 && monitor != nullptr) {
            ostrid_timer_event event{};
            int status = OSTRID_OK;
            // One wake-up may stand for several events, so they are taken without waiting until
            // the monitor reports a timeout, which here means that none is left.
            while ((status = ostrid_monitor_next(monitor, &event, 0)) == OSTRID_OK) {
                if (event.kind == OSTRID_ARRIVED)
                    Arrive(event.serial, event.port, event.path, nullptr);
                else if (event.kind == OSTRID_LEFT)
                    Leave(event.serial, event.port, event.path);
            }
            // Any other status ends the watch but not the bridge: timers already known are still
            // served.
            if (status != OSTRID_TIMEOUT) {
                Log(std::string("the watch on timers failed: ") + ostrid_last_error(nullptr));
                ostrid_monitor_close(monitor);
                monitor = nullptr;
            }
        }
    }

    // The workers stop first, while the network thread still runs, so that the answers to their
    // last commands can go out before the connection is closed.
    StopWorkers();
    {
        const std::lock_guard<std::mutex> lock(networkMutex_);
        networkStop_ = true;
    }
    networkWake_.notify_all();
    network_.join();
    ostrid_monitor_close(monitor);
    return 0;
}

} // namespace ostrid::mqtt

// The bridge between the broker and the timers present: one thread keeps
// the broker's connection (reconnecting with back-off), one thread per
// timer sends its commands in the order they came, and the caller's thread
// watches the timers arrive and leave and the stop signals.
#pragma once

#include "Command.h"
#include "Discovery.h"
#include "Options.h"

#include "ostrid.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ostrid::mqtt {

// One line on stderr per event; text from outside made harmless.
void Log(const std::string &line);

class Bridge {
  public:
    Bridge(Options options, std::string host);
    ~Bridge();
    Bridge(const Bridge &) = delete;
    Bridge &operator=(const Bridge &) = delete;

    // Runs until SIGTERM, SIGINT or SIGHUP (blocked by the caller in every
    // thread); returns the exit code.
    int Run(int signalFd);

  private:
    struct Job {
        enum Type { Open, Close, Run } type = Run;
        Command command;
        nlohmann::json id;
        std::string responseTopic;
        std::string correlation;
    };

    struct Timer {
        // Guarded by mutex.
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool stop = false;
        bool present = false;
        bool online = false;
        unsigned generation = 0; // counts arrivals
        TimerNames names;
        std::string path;
        Prepared prepared;
        nlohmann::json program; // the last program sent, null before one
        std::string programAt;
        nlohmann::json relay; // "on", "off" or null
        std::string relayAt;

        // The worker's alone.
        ostrid_timer *connection = nullptr;
        unsigned connectionGeneration = 0;
        std::thread worker;
    };

    // The broker's side.
    void NetworkLoop();
    bool Connect();
    std::string FailureText(int rc);
    void OnConnect(int reason);
    void OnDisconnect(int reason);
    void OnMessage(const mosquitto_message *message, const mosquitto_property *properties);
    void Announce();
    void Restore(const std::string &id, std::string_view payload);
    void Publish(const std::string &topic, const std::string &payload, bool retain,
                 const mosquitto_property *properties = nullptr, int *mid = nullptr);
    void PublishAvailability(Timer &timer);
    void PublishState(Timer &timer);
    void PublishDiscovery(Timer &timer);
    void Reply(const std::string &id, const Job &job, nlohmann::json result);
    void ShutDownConnection();

    // The timers' side.
    void Arrive(const char *serial, const char *port, const char *path, const char *product);
    void Leave(const char *serial, const char *port, const char *path);
    void Work(Timer &timer);
    void Handle(Timer &timer, Job &job);
    int EnsureOpen(Timer &timer, std::string &why, bool fresh);
    void Execute(Timer &timer, const Job &job);
    Timer *Find(const std::string &id);
    void StopWorkers();
    // The timers known now, taken under the map's lock.
    std::vector<Timer *> TimersNow();

    Options options_;
    DiscoveryContext context_;
    mosquitto *mosq_ = nullptr;
    mosquitto_property *connectProperties_ = nullptr;

    std::mutex timersMutex_;
    std::map<std::string, std::unique_ptr<Timer>> timers_; // by id

    std::mutex logMutex_;
    std::string lastLibraryError_; // the library's last error line (TLS), for the next refusal

    std::thread network_;
    std::mutex networkMutex_;
    std::condition_variable networkWake_;
    bool networkStop_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> refused_{false}; // the broker's refusal logged already
    bool connectLogged_ = false;

    // The stop's last messages, until the broker has taken them.
    std::mutex pendingMutex_;
    std::set<int> pending_;
};

} // namespace ostrid::mqtt

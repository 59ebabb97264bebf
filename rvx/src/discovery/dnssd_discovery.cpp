/*
 * Publishes a sender as a DNS-SD service through the Avahi daemon and browses for the services of
 * others. A common session base runs the Avahi client on an event thread and turns its state
 * changes into running() and released(), where the two subclasses create and free their Avahi
 * objects. The publication's TXT record carries the version, name and groups from which the watch
 * builds its records. Subclass state has no lock: it is touched on the event thread, or by the
 * owner before that thread starts and after it has stopped.
 */
#include "discovery/dnssd_discovery.h"

#include "common/utf8_text.h"
#include "config/text_lists.h"
#include "discovery/adaptors.h"
#include "discovery/net_address.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace rvx::discovery {
namespace {

constexpr std::size_t kMaxInstanceNameBytes = 63;  // one DNS label

// The client and its event thread; subclasses react to the daemon coming and going.
class AvahiSession {
public:
    virtual ~AvahiSession() = default;

protected:
    // Creates the client; false (silently) where no system bus can be reached.
    bool start() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return false;
        int error = 0;
        // AVAHI_CLIENT_NO_FAIL lets the client be created while the daemon is not running yet.
        // onState can be called before this returns, when client_ is still null, which is why
        // running() is handed the client.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiSession::onState,
                                   this, &error);
        // The thread starts only once the client exists, so no callback runs alongside the setup
        // above.
        if (!client_ || avahi_threaded_poll_start(poll_) < 0) {
            stop();
            return false;
        }
        return true;
    }

    // Subclasses call this first in their destructor, so that no callback runs into a
    // half-destroyed object.
    void stop() {
        // The order matters: the thread ends first so that no callback is under way, released()
        // frees objects that belong to the client, then the client goes, and last the poll it is
        // registered with. Clearing the pointers allows a second call, which happens when start()
        // fails and the destructor follows.
        if (poll_) avahi_threaded_poll_stop(poll_);
        released();
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
        client_ = nullptr;
        poll_ = nullptr;
    }

    // The daemon is there (again): publish or browse.
    virtual void running(AvahiClient* client) = 0;
    // The daemon went away or the session ends: free what running() made.
    virtual void released() = 0;

    AvahiClient* client_ = nullptr;

private:
    static void onState(AvahiClient* client, AvahiClientState state, void* self) {
        auto* session = static_cast<AvahiSession*>(self);
        // A host name collision is treated like a lost daemon: what was made is freed until the
        // client reports that it is running again.
        if (state == AVAHI_CLIENT_S_RUNNING) session->running(client);
        else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING ||
                 state == AVAHI_CLIENT_S_COLLISION)
            session->released();
    }

    AvahiThreadedPoll* poll_ = nullptr;
};

// The instance name: the source name cut to one DNS label, at a UTF-8 character boundary.
std::string instanceName(const std::string& name) {
    return std::string(common::utf8Prefix(name, kMaxInstanceNameBytes));
}

// The groups that fit one TXT entry of at most 255 bytes.
std::string groupsEntry(const std::vector<std::string>& groups) {
    std::string entry = "groups=";
    bool first = true;
    for (const std::string& group : groups) {
        // The 1 stands for a comma and is counted for the first group too. "groups=" takes 7
        // bytes, so a first group of 247 bytes just fits (7 + 247 + 1 = 255) and one of 248 does
        // not. The first group that does not fit ends the list, even if a later one is shorter.
        if (entry.size() + group.size() + 1 > 255) break;
        if (!first) entry += ',';
        entry += group;
        first = false;
    }
    return entry;
}

class DnssdPublication final : public Publication, private AvahiSession {
public:
    explicit DnssdPublication(const SenderEntry& sender)
        : sender_(sender), instance_(instanceName(sender.name)) {
        // Chosen adaptors: publish on their interfaces only.
        for (const AdaptorAddress& adaptor : adaptorAddresses())
            if (std::find(sender.hosts.begin(), sender.hosts.end(), adaptor.address) != sender.hosts.end())
                interfaces_.insert(static_cast<AvahiIfIndex>(adaptor.index));
        // Must come last in the constructor: it can lead straight to running(), which uses the
        // members filled above.
        start();
    }
    ~DnssdPublication() override { stop(); }

private:
    void running(AvahiClient* client) override {
        // An existing group is reused when the running state is reported again; addService()
        // empties it before filling it.
        if (!group_) group_ = avahi_entry_group_new(client, &DnssdPublication::onGroupState, this);
        if (group_) addService();
    }

    void released() override {
        if (group_) avahi_entry_group_free(group_);
        group_ = nullptr;
    }

    void addService() {
        // Drops the entries of an earlier call, so that a rename replaces the service instead of
        // adding a second one.
        avahi_entry_group_reset(group_);
        // The full name travels here because the instance name may be cut to 63 bytes or changed
        // after a collision; the watch takes the source name from this entry.
        std::string nameEntry = "name=" + sender_.name;
        std::string groups = groupsEntry(sender_.groups);
        AvahiStringList* txt = avahi_string_list_new("txtvers=1", nameEntry.c_str(), groups.c_str(), nullptr);
        std::vector<AvahiIfIndex> where(interfaces_.begin(), interfaces_.end());
        if (where.empty()) where.push_back(AVAHI_IF_UNSPEC);
        // One accepted interface is enough to commit, so an interface that refuses the service
        // does not keep it off the others.
        bool added = false;
        for (AvahiIfIndex interface : where)
            added |= avahi_entry_group_add_service_strlst(group_, interface, AVAHI_PROTO_UNSPEC,
                                                          static_cast<AvahiPublishFlags>(0), instance_.c_str(),
                                                          kDnssdServiceType, nullptr, nullptr, sender_.port,
                                                          txt) == 0;
        avahi_string_list_free(txt);
        if (added) avahi_entry_group_commit(group_);
    }

    static void onGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
        auto* publication = static_cast<DnssdPublication*>(self);
        if (state != AVAHI_ENTRY_GROUP_COLLISION || !publication->group_) return;
        // Another host took the instance name: take the next alternative, as DNS-SD expects.
        char* alternative = avahi_alternative_service_name(publication->instance_.c_str());
        // Only the instance name changes, for example from CAM to CAM #2; the name entry in the
        // TXT record stays, so finders still list the sender under its own name.
        publication->instance_ = alternative;
        avahi_free(alternative);
        publication->addService();
    }

    SenderEntry sender_;
    std::string instance_;
    // A set, because an interface with two chosen addresses must get the service only once.
    std::set<AvahiIfIndex> interfaces_;
    AvahiEntryGroup* group_ = nullptr;
};

// The value of a TXT entry, empty when absent.
std::string txtValue(AvahiStringList* txt, const char* key) {
    AvahiStringList* entry = avahi_string_list_find(txt, key);
    if (!entry) return {};
    char* name = nullptr;
    char* value = nullptr;
    std::string result;
    // An entry that has the key but no equals sign yields a null value and counts as empty.
    if (avahi_string_list_get_pair(entry, &name, &value, nullptr) == 0 && value) result = value;
    avahi_free(name);
    avahi_free(value);
    return result;
}

// A service moves from resolvers_, while its address is looked up, to found_ once it is known,
// under the same key. The interface is part of the key, so a service seen on two interfaces gives
// two records with one name. The sink receives the complete list each time, not the difference.
class DnssdWatch final : public Watch, private AvahiSession {
public:
    explicit DnssdWatch(ListSink sink) : sink_(std::move(sink)) { start(); }
    ~DnssdWatch() override { stop(); }

private:
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;

    void running(AvahiClient* client) override {
        if (browser_) return;
        // Browsing is limited to IPv4, and the resolver below asks for IPv4 addresses as well.
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kDnssdServiceType,
                                             nullptr, static_cast<AvahiLookupFlags>(0), &DnssdWatch::onBrowse,
                                             this);
    }

    void released() override {
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
        for (auto& [key, resolver] : resolvers_) avahi_service_resolver_free(resolver);
        resolvers_.clear();
        // An empty list is reported only if something had been found. As stop() calls released(),
        // this can run during destruction, so whatever the sink refers to must outlive the watch.
        if (!found_.empty()) {
            found_.clear();
            report();
        }
    }

    void report() {
        std::vector<SourceRecord> list;
        for (const auto& [key, record] : found_) list.push_back(record);
        sink_(std::move(list));
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* self) {
        auto* watch = static_cast<DnssdWatch*>(self);
        // The remaining events concern no single service, so they leave before a key is built from
        // name.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        Key key{interface, protocol, name};
        // A lookup still under way is dropped both when the service is announced anew and when it
        // goes away, so a key has at most one resolver and a removed service cannot turn up later
        // through an old one.
        if (auto it = watch->resolvers_.find(key); it != watch->resolvers_.end()) {
            avahi_service_resolver_free(it->second);
            watch->resolvers_.erase(it);
        }
        if (event == AVAHI_BROWSER_REMOVE) {
            if (watch->found_.erase(key) > 0) watch->report();
            return;
        }
        // Lookups under way count as well, otherwise many of them finishing together could push
        // the list past its bound.
        if (watch->found_.size() + watch->resolvers_.size() >= kMaxSourcesPerList) return;
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            watch->client_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
            static_cast<AvahiLookupFlags>(0), &DnssdWatch::onResolve, self);
        if (resolver) watch->resolvers_[key] = resolver;
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags, void* self) {
        auto* watch = static_cast<DnssdWatch*>(self);
        Key key{interface, protocol, name};
        // Taken off the map first, because the resolver is freed at the end of this function
        // whatever the outcome; released() must not find it there and free it again.
        watch->resolvers_.erase(key);
        if (event == AVAHI_RESOLVER_FOUND && address && port != 0 && txtValue(txt, "txtvers") == "1") {
            char host[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(host, sizeof host, address);
            SourceRecord record{txtValue(txt, "name"), formatEndpoint(host, port), {}};
            // A group that is invalid, too long or beyond the maximum count is left out by itself;
            // the record stays with the others.
            for (std::string group : splitList(txtValue(txt, "groups")))
                if (validName(group) && group.size() <= kMaxGroupBytes && record.groups.size() < kMaxGroups)
                    record.groups.push_back(std::move(group));
            if (validName(record.name)) {
                // Overwrites an earlier record under the same key, so a service announced again is
                // updated rather than listed twice.
                watch->found_[key] = std::move(record);
                watch->report();
            }
        }
        avahi_service_resolver_free(resolver);
    }

    ListSink sink_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, AvahiServiceResolver*> resolvers_;
    std::map<Key, SourceRecord> found_;
};

}  // namespace

std::unique_ptr<Publication> publishWithDnssd(const SenderEntry& sender) {
    return std::make_unique<DnssdPublication>(sender);
}

std::unique_ptr<Watch> watchDnssd(ListSink sink) { return std::make_unique<DnssdWatch>(std::move(sink)); }

}  // namespace rvx::discovery

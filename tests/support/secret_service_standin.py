"""A Secret Service of the tests' own, on the session bus it is started in: one keyring with the
alias "default", plain sessions only, and the faults the tests need at will: a keyring that is
locked and answers Unlock with a prompt that is dismissed or answered late, and calls that are
answered late.

The tests steer it through the interface "test.StandIn" at /test:
  Lock()                        locks the keyring and every item in it
  SetPrompt(s answer, u ms)     how prompts end: "dismiss" or "accept", after ms milliseconds
  SetDelay(s method, u ms)      answer `method` ("*": every Secret Service method) after ms
  Counts() -> a{su}             how often each Secret Service method was called, and
                                "items": how many items the keyring holds
  Secret(o item) -> ay          what an item keeps, and "modified": when it last changed
The keyring is kept in the file named by the first argument, when there is one, so a stand-in
started again finds what the one before kept. Runs until killed. Needs PyGObject (Debian's
python3-gi).
"""

import json
import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
COLLECTION = ROOT + "/collection/login"

INTERFACES = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="alias" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="Lock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="locked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/><arg name="results" type="ao" direction="out"/>
    </method>
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
  <interface name="test.StandIn">
    <method name="Lock"/>
    <method name="SetPrompt">
      <arg name="answer" type="s" direction="in"/><arg name="ms" type="u" direction="in"/>
    </method>
    <method name="SetDelay">
      <arg name="method" type="s" direction="in"/><arg name="ms" type="u" direction="in"/>
    </method>
    <method name="Counts"><arg name="counts" type="a{su}" direction="out"/></method>
    <method name="Secret">
      <arg name="item" type="o" direction="in"/>
      <arg name="value" type="ay" direction="out"/><arg name="modified" type="t" direction="out"/>
    </method>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(INTERFACES)


def interface(name):
    return NODE.lookup_interface(name)


class StandIn:
    def __init__(self, bus, state_path):
        self.bus = bus
        self.state_path = state_path
        self.locked = False
        self.items = {}  # path -> {"attributes", "label", "secret", "created", "modified", "locked"}
        self.next_id = 1
        self.load()
        self.prompt_answer = ("accept", 0)
        self.delays = {}
        self.counts = {}
        self.pending_prompts = {}
        self.created = int(time.time())
        self.register(ROOT, "org.freedesktop.Secret.Service")
        self.register(COLLECTION, "org.freedesktop.Secret.Collection")
        # The alias's own path names the same keyring, as the real services have it.
        self.register(ROOT + "/aliases/default", "org.freedesktop.Secret.Collection")
        self.register("/test", "test.StandIn")
        for path in self.items:
            self.register(path, "org.freedesktop.Secret.Item")

    def load(self):
        try:
            with open(self.state_path) as f:
                state = json.load(f)
        except (TypeError, FileNotFoundError):
            return
        self.locked, self.next_id = state["locked"], state["next_id"]
        self.items = {p: dict(i, secret=bytes.fromhex(i["secret"])) for p, i in state["items"].items()}

    def save(self):
        if not self.state_path:
            return
        items = {p: dict(i, secret=i["secret"].hex()) for p, i in self.items.items()}
        with open(self.state_path, "w") as f:
            json.dump({"locked": self.locked, "next_id": self.next_id, "items": items}, f)

    def register(self, path, name):
        self.bus.register_object(path, interface(name), self.on_call, self.on_get, None)

    def new_id(self):
        self.next_id += 1
        return self.next_id

    # ---- properties ----

    def on_get(self, _bus, _sender, path, iface, prop):
        if iface == "org.freedesktop.Secret.Service":
            return GLib.Variant("ao", [COLLECTION])
        if iface == "org.freedesktop.Secret.Collection":
            return {
                "Items": GLib.Variant("ao", sorted(self.items)),
                "Label": GLib.Variant("s", "Login"),
                "Locked": GLib.Variant("b", self.locked),
                "Created": GLib.Variant("t", self.created),
                "Modified": GLib.Variant("t", self.created),
            }[prop]
        item = self.items[path]
        return {
            "Locked": GLib.Variant("b", item["locked"]),
            "Attributes": GLib.Variant("a{ss}", item["attributes"]),
            "Label": GLib.Variant("s", item["label"]),
            "Created": GLib.Variant("t", item["created"]),
            "Modified": GLib.Variant("t", item["modified"] // 1000),
        }[prop]

    # ---- calls ----

    def on_call(self, _bus, _sender, path, iface, method, params, invocation):
        if iface == "test.StandIn":
            self.control(method, params.unpack(), invocation)
            return
        self.counts[method] = self.counts.get(method, 0) + 1
        delay = self.delays.get(method, self.delays.get("*", 0))
        if method in ("Prompt", "Dismiss"):
            delay = 0
        answer = lambda: self.answer(path, iface, method, params.unpack(), invocation)
        if delay:
            GLib.timeout_add(delay, lambda: (answer(), False)[1])
        else:
            answer()

    def control(self, method, args, invocation):
        if method == "Lock":
            self.lock()
            invocation.return_value(None)
        elif method == "SetPrompt":
            self.prompt_answer = args
            invocation.return_value(None)
        elif method == "SetDelay":
            self.delays[args[0]] = args[1]
            invocation.return_value(None)
        elif method == "Counts":
            counts = dict(self.counts, items=len(self.items))
            invocation.return_value(GLib.Variant("(a{su})", (counts,)))
        elif method == "Secret":
            item = self.items[args[0]]
            invocation.return_value(GLib.Variant("(ayt)", (item["secret"], item["modified"])))

    def lock(self):
        self.locked = True
        for item in self.items.values():
            item["locked"] = True
        self.save()

    def unlock(self):
        self.locked = False
        for item in self.items.values():
            item["locked"] = False
        self.save()

    def matching(self, attributes):
        return [p for p, item in sorted(self.items.items())
                if all(item["attributes"].get(k) == v for k, v in attributes.items())]

    def secret_of(self, path, session):
        return (session, b"", self.items[path]["secret"], "text/plain")

    def new_prompt(self, on_accept, result_type, result):
        path = ROOT + "/prompt/p%d" % self.new_id()

        def complete(dismissed):
            if path not in self.pending_prompts:
                return
            del self.pending_prompts[path]
            if not dismissed:
                on_accept()
            value = GLib.Variant(result_type, result if not dismissed else type(result)())
            self.bus.emit_signal(None, path, "org.freedesktop.Secret.Prompt", "Completed",
                                 GLib.Variant("(bv)", (dismissed, value)))

        self.pending_prompts[path] = complete
        self.bus.register_object(
            path, interface("org.freedesktop.Secret.Prompt"),
            lambda *a: self.on_prompt_call(complete, *a), None, None)
        return path

    def on_prompt_call(self, complete, _bus, _sender, _path, _iface, method, _params, invocation):
        self.counts[method] = self.counts.get(method, 0) + 1
        invocation.return_value(None)
        if method == "Dismiss":
            complete(True)
            return
        answer, ms = self.prompt_answer
        GLib.timeout_add(max(ms, 1), lambda: (complete(answer != "accept"), False)[1])

    def answer(self, path, iface, method, args, invocation):
        ret = invocation.return_value
        if iface == "org.freedesktop.Secret.Service":
            if method == "OpenSession":
                if args[0] != "plain":
                    invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported",
                                                 "plain sessions only")
                    return
                session = ROOT + "/session/s%d" % self.new_id()
                ret(GLib.Variant("(vo)", (GLib.Variant("s", ""), session)))
            elif method == "SearchItems":
                found = self.matching(args[0])
                unlocked = [p for p in found if not self.items[p]["locked"]]
                locked = [p for p in found if self.items[p]["locked"]]
                ret(GLib.Variant("(aoao)", (unlocked, locked)))
            elif method == "Unlock":
                if not self.locked and not any(i["locked"] for i in self.items.values()):
                    ret(GLib.Variant("(aoo)", (args[0], "/")))
                    return
                ret(GLib.Variant("(aoo)", ([], self.new_prompt(self.unlock, "ao", args[0]))))
            elif method == "Lock":
                self.lock()
                ret(GLib.Variant("(aoo)", (args[0], "/")))
            elif method == "GetSecrets":
                items, session = args
                secrets = {p: self.secret_of(p, session) for p in items
                           if p in self.items and not self.items[p]["locked"]}
                ret(GLib.Variant("(a{o(oayays)})", (secrets,)))
            elif method == "ReadAlias":
                ret(GLib.Variant("(o)", (COLLECTION if args[0] == "default" else "/",)))
            elif method == "CreateCollection":
                ret(GLib.Variant("(oo)", (COLLECTION, "/")))
        elif iface == "org.freedesktop.Secret.Collection":
            if method == "SearchItems":
                ret(GLib.Variant("(ao)", (self.matching(args[0]),)))
            elif method == "CreateItem":
                self.create_item(args, invocation)
            elif method == "Delete":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "no")
        elif iface == "org.freedesktop.Secret.Item":
            item = self.items.get(path)
            if method == "GetSecret":
                if item["locked"]:
                    invocation.return_dbus_error("org.freedesktop.Secret.Error.IsLocked", "locked")
                    return
                ret(GLib.Variant("((oayays))", (self.secret_of(path, args[0]),)))
            elif method == "SetSecret":
                item["secret"] = bytes(args[0][2])
                item["modified"] = int(time.time() * 1000)
                self.save()
                ret(None)
            elif method == "Delete":
                del self.items[path]
                self.save()
                ret(GLib.Variant("(o)", ("/",)))

    def create_item(self, args, invocation):
        properties, secret, replace = args
        if self.locked:
            invocation.return_dbus_error("org.freedesktop.Secret.Error.IsLocked", "locked")
            return
        attributes = dict(properties.get("org.freedesktop.Secret.Item.Attributes", {}))
        label = properties.get("org.freedesktop.Secret.Item.Label", "")
        now = int(time.time() * 1000)
        existing = self.matching(attributes) if replace else []
        if existing:
            path = existing[0]
            self.items[path].update(secret=bytes(secret[2]), label=label, modified=now)
        else:
            path = COLLECTION + "/i%d" % self.new_id()
            self.items[path] = {"attributes": attributes, "label": label,
                                "secret": bytes(secret[2]), "created": int(time.time()),
                                "modified": now, "locked": False}
            self.register(path, "org.freedesktop.Secret.Item")
        self.save()
        invocation.return_value(GLib.Variant("(oo)", (path, "/")))


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
standin = StandIn(bus, sys.argv[1] if len(sys.argv) > 1 else None)
owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", (SERVICE, 4)), GLib.VariantType("(u)"),
                      Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
if owned != 1:
    sys.exit("secret_service_standin: cannot own the name")
GLib.MainLoop().run()

#!/usr/bin/env python3
"""An independent model of mail posting and the seat mail drain, replaying the operations that
ruv_sim_mail_dump prints and comparing every state line it prints after them.

Usage: mail_model.py <ruv_sim_mail_dump> [seeds] [operations]

The model knows one seat on its vaskel (slot 1, its own wizard tag), whose mailbox is the vaskel's
six slots; entities 2 (a creature) and 4 (the seat's castle) receive thing mail. Life and mana are
one value each (the vaskel and the record agree while the mirror is on). The second game's castle
theft is not built yet in the engine, so a channel-3 drain there takes 0 mana.
"""
import subprocess
import sys

I32 = 1 << 32


def i32(v):
    v &= I32 - 1
    return v - I32 if v >= 1 << 31 else v


def u32(v):
    return v & (I32 - 1)


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


class Model:
    def __init__(self, game, pool, sources):
        self.vn2 = game == 2
        self.pool = pool
        self.sources = sources  # slot -> (class, heading from the slot to the seat)
        self.own = 1
        self.boxes = {"player": [[0, 0] for _ in range(6)], 2: [[0, 0] for _ in range(6)],
                      4: [[0, 0] for _ in range(6)]}
        self.life = 10000
        self.mana = 1000
        self.income = 0
        self.damage = 0
        self.knock = (0, 0)
        self.danger = 0
        self.flash = 0
        self.countdown = 0
        self.regen = 0
        self.grace = 0
        self.death = 0
        self.state = 0
        self.killer = 0
        self.charge = 0
        self.shield = 0
        self.armed = 0
        self.fallbacks = 0
        self.rand = 0
        self.invincible = 0
        self.sounds = []

    # ---- posting ----
    def post(self, target, channel, amount, source):
        slot = self.boxes[target][channel]
        slot[0] = i32(slot[0] + amount) if slot[1] != 0 else amount
        slot[1] = source

    def merge(self, target, amount, source):
        slot = self.boxes[target][0]
        slot[0] = i32(slot[0] + amount) if slot[1] == 0 else amount
        slot[1] = source

    # ---- seat helpers ----
    def in_pool(self, s):
        return s < self.pool

    def debit(self, amount):
        if self.vn2:
            m = u32(self.mana)
            left = 0 if amount > m else m - amount
            excess = amount - m if amount > m else 0
            self.mana = i32(left)
            self.income = i32(self.income - excess)
        else:
            self.income = i32(self.income - min(amount, 2**31 - 1))

    def drained(self, mail):
        # Second game: a live class-3 source's castle would steal; that theft answers 0 for now,
        # and any other source takes 0.
        return 0 if self.vn2 else u32(mail[0])

    def do_knock(self, source, amount):
        if source == self.own or not self.in_pool(source):
            return
        heading = self.sources[source][1] if source in self.sources else 0
        strength = max(0, min(80, i16(u32(amount) // 10)))
        self.knock = (heading, strength)

    def box(self):
        return self.boxes["player"]

    def clear_all(self):
        for s in self.box():
            s[0] = 0
            s[1] = 0

    # ---- the drain ----
    def drain(self, at_castle):
        box = self.box()
        if self.state != 0:
            return
        if at_castle:
            if box[0][1] != 0:
                self.post(4, 0, box[0][0], box[0][1])
                box[0][0] = 0
                box[0][1] = 0
            self.grace = 2
        if self.invincible:
            if box[3][1] != 0:
                d = self.drained(box[3])
                m = u32(self.mana)
                self.mana = 0 if d > m else i32(m - d)
                self.regen = 16
            if box[0][1] != 0:
                a = u32(box[0][0])
                self.damage += a >> 2 if self.shield else a
                self.do_knock(box[0][1], a)
                self.countdown = 5
            if any(s[1] != 0 for s in box):
                self.danger = 100
            self.clear_all()
        elif self.grace == 0:
            if self.vn2:
                self.fallbacks |= 8
            self.deliver()
        else:
            self.grace -= 1
            self.clear_all()
        if self.charge < 200:
            self.charge += 1

    def deliver(self):
        box = self.box()
        g = 0
        if box[4][1] != 0:
            box[4][1] = 0
            self.regen = 16
            self.danger = 100
            self.flash = 4
        if box[3][1] != 0:
            g = self.drained(box[3])
            box[3][1] = 0
            self.debit(g)
            self.regen = 16
            self.danger = 100
            self.flash = 4
        if box[0][1] == 0:
            return
        a = u32(box[0][0])
        s = box[0][1]
        if self.shield or self.armed:
            if self.shield:
                a >>= 2
                self.debit(a)
                g = min(g + a, I32 - 1)
                box[0][0] = i32(a)
            else:
                a = 0
                box[0][0] = 0
                self.armed = 0
            self.shield = 0 if self.shield else 1
        if self.vn2:
            self.rand = (self.rand * 9377 + 9439) % 65536
        self.damage += a
        self.life = i32(self.life - a)
        self.do_knock(s, a)
        self.countdown = 5
        self.flash = 4
        self.regen = 16
        self.sounds.append(54 + (s & 3) if self.vn2 else 17)
        if self.life < 0:
            self.killer = s
            if g != 0 and not self.vn2:
                self.income = min(self.income + min(g, 2**31 - 1), 2**31 - 1)
                self.mana = i32(self.mana - g)
            self.state = 1
            self.death = 0
            self.sounds.append(16)
            return
        box[0][1] = 0
        self.danger = 100

    def line(self):
        parts = ["state", "life", self.life, "mana", self.mana, "income", self.income, "damage", self.damage,
                 "knock", self.knock[0], self.knock[1], "danger", self.danger, "flash", self.flash,
                 "countdown", self.countdown, "regen", self.regen, "grace", self.grace, "death", self.death,
                 "seat", self.state, "killer", self.killer, "charge", self.charge, "shield", self.shield,
                 "armed", self.armed, "fallbacks", self.fallbacks, "rand", self.rand, "sounds"]
        parts += self.sounds
        self.sounds = []
        for name, key in (("box", "player"), ("a", 2), ("castle", 4)):
            parts.append(name)
            parts += ["%d/%d" % (s[0], s[1]) for s in self.boxes[key]]
        return " ".join(str(p) for p in parts)


def replay(lines):
    it = iter(lines)
    head = next(it).split()
    game, pool = int(head[1]), int(head[3])
    sources = {}
    rand = 0
    ops = []
    for line in it:
        words = line.split()
        if words[0] == "source":
            sources[int(words[1])] = (int(words[2]), int(words[3]))
        elif words[0] == "rand":
            rand = int(words[1])
        else:
            ops.append(line)
    model = Model(game, pool, sources)
    model.rand = rand
    checked = 0
    for op_line, want in zip(ops[0::2], ops[1::2]):
        w = op_line.split()
        if w[0] == "post":
            target = "player" if w[1] == "player" else int(w[1])
            model.post(target, int(w[2]), int(w[3]), int(w[4]))
        elif w[0] == "merge":
            target = "player" if w[1] == "player" else int(w[1])
            model.merge(target, int(w[2]), int(w[3]))
        elif w[0] == "drain":
            model.drain(w[1] == "1")
        elif w[0] == "state":
            model.state = int(w[1])
        elif w[0] == "flag":
            model.shield = int(w[1])
        elif w[0] == "armed":
            model.armed = int(w[1])
        elif w[0] == "grace":
            model.grace = int(w[1])
        elif w[0] == "invincible":
            model.invincible = int(w[1])
        elif w[0] == "life":
            model.life = int(w[1])
        got = model.line()
        if got != want:
            return "after %r (operation %d):\n  model %s\n  seat  %s" % (op_line, checked, got, want)
        checked += 1
    return None


def main():
    exe = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    games = set()
    for seed in range(seeds):
        out = subprocess.run([exe, str(seed), str(count)], check=True, capture_output=True, text=True).stdout
        lines = out.splitlines()
        games.add(lines[0].split()[1])
        problem = replay(lines)
        if problem:
            print("seed %d: %s" % (seed, problem))
            return 1
    if games != {"0", "2"}:
        print("both games should be drawn, got %s" % sorted(games))
        return 1
    print("mail model agrees on %d seeds of %d operations" % (seeds, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())

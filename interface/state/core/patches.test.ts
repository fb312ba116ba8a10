import { describe, expect, it } from "vitest";
import { applyStatePatches, applyToCopy, diffState, produceDraft, type StatePatch } from "./patches";

const r = (id: string, extra: Record<string, unknown> = {}): { id: string } & Record<string, unknown> => ({ id, ...extra });

describe("diffState", () => {
  it("gives rem then ord when a record leaves and the rest reorder", () => {
    const a = r("a"), b = r("b"), c = r("c");
    expect(diffState({ l: [a, b, c] }, { l: [c, a] })).toEqual([
      { op: "rem", path: ["l"], id: "b" },
      { op: "ord", path: ["l"], ids: ["c", "a"] },
    ]);
  });

  it("gives ins with after and index for a new record", () => {
    const a = r("a"), b = r("b"), c = r("c"), x = r("x");
    expect(diffState({ l: [a, b, c] }, { l: [a, x, b, c] })).toEqual([
      { op: "ins", path: ["l"], value: x, after: "a", index: 1 },
    ]);
  });

  it.each<[string, unknown, unknown, StatePatch[]]>([
    ["list of strings grows", { l: ["a"] }, { l: ["a", "b"] }, [{ op: "set", path: ["l"], value: ["a", "b"] }]],
    ["member set to undefined", { a: 1, b: 2 }, { a: 1, b: undefined }, [{ op: "del", path: ["b"] }]],
    ["new member", { a: 1 }, { a: 1, n: { x: 1 } }, [{ op: "set", path: ["n"], value: { x: 1 } }]],
    ["deeply equal copies", { a: { b: [1, { c: 2 }] } }, { a: { b: [1, { c: 2 }] } }, []],
    ["list against object", { a: [1] }, { a: { 0: 1 } }, [{ op: "set", path: ["a"], value: { 0: 1 } }]],
    ["repeated ids are no id list", { l: [r("a"), r("a")] }, { l: [r("a")] }, [{ op: "set", path: ["l"], value: [r("a")] }]],
  ])("%s", (_name, a, b, want) => {
    expect(diffState(a, b)).toEqual(want);
  });

  it("diffs a changed record by id, down to the field", () => {
    const a = [r("a", { n: 1 }), r("b", { n: 2, deep: { x: 1 } })];
    const b = [a[0], r("b", { n: 2, deep: { x: 5 } })];
    expect(diffState({ l: a }, { l: b })).toEqual([{ op: "set", path: ["l", { id: "b" }, "deep", "x"], value: 5 }]);
  });

  it("takes the long-list path for appended records and one changed record", () => {
    const old = Array.from({ length: 1000 }, (_, i) => r(`m${i}`, { read: false }));
    const next = old.slice();
    next[10] = { ...old[10], read: true };
    next.push(r("m1000"), r("m1001"));
    const p = diffState({ mails: old }, { mails: next });
    expect(p).toEqual([
      { op: "ins", path: ["mails"], value: next[1000], after: "m999", index: 1000 },
      { op: "ins", path: ["mails"], value: next[1001], after: "m1000", index: 1001 },
      { op: "set", path: ["mails", { id: "m10" }, "read"], value: true },
    ]);
    // and back: the tail removed again
    expect(diffState({ mails: next }, { mails: old })).toEqual([
      { op: "rem", path: ["mails"], id: "m1000" },
      { op: "rem", path: ["mails"], id: "m1001" },
      { op: "set", path: ["mails", { id: "m10" }, "read"], value: false },
    ]);
  });

  it("falls back to the general diff when a tail id repeats an old one", () => {
    const old = Array.from({ length: 40 }, (_, i) => r(`m${i}`));
    const next = [...old.slice(1), r("m0")];
    const p = diffState({ l: old }, { l: next });
    expect(p).toEqual([{ op: "ord", path: ["l"], ids: next.map((x) => x.id) }]);
  });

  it("round-trips random changes of id lists", () => {
    let seed = 7;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    for (let round = 0; round < 200; round++) {
      const size = rnd(50);
      const a = Array.from({ length: size }, (_, i) => r(`i${i}`, { v: rnd(3) }));
      let b = a.slice();
      for (let k = rnd(6); k > 0; k--) {
        const what = rnd(4);
        if (what === 0 && b.length) b.splice(rnd(b.length), 1);
        else if (what === 1) b.splice(rnd(b.length + 1), 0, r(`n${round}-${k}`, { v: 9 }));
        else if (what === 2 && b.length) { const at = rnd(b.length); b[at] = { ...b[at], v: 7 }; }
        else if (b.length > 1) { const x = b.splice(rnd(b.length), 1)[0]; b.splice(rnd(b.length + 1), 0, x); }
      }
      const tree = { l: a.map((x) => ({ ...x })) };
      applyStatePatches(tree, diffState({ l: a }, { l: b }));
      expect(tree.l).toEqual(b);
      b = [];
    }
  });
});

describe("applyStatePatches", () => {
  it.each<[string, unknown[], StatePatch, unknown[]]>([
    ["ins of a present record changes nothing", [r("a"), r("b")], { op: "ins", path: ["l"], value: r("a", { x: 1 }), after: null, index: 0 }, [r("a"), r("b")]],
    ["ins after a gone record lands at index", [r("a"), r("b")], { op: "ins", path: ["l"], value: r("x"), after: "gone", index: 1 }, [r("a"), r("x"), r("b")]],
    ["ins index past the end appends", [r("a")], { op: "ins", path: ["l"], value: r("x"), after: "gone", index: 9 }, [r("a"), r("x")]],
    ["ins after null goes to the front", [r("a")], { op: "ins", path: ["l"], value: r("x"), after: null, index: 3 }, [r("x"), r("a")]],
    ["ord naming a gone record reorders the others", [r("a"), r("b"), r("c")], { op: "ord", path: ["l"], ids: ["c", "gone", "a"] }, [r("c"), r("b"), r("a")]],
    ["rem of a gone record is skipped", [r("a")], { op: "rem", path: ["l"], id: "zz" }, [r("a")]],
    ["set of a gone record is skipped", [r("a")], { op: "set", path: ["l", { id: "zz" }], value: r("zz") }, [r("a")]],
    ["del by id removes the record", [r("a"), r("b")], { op: "del", path: ["l", { id: "a" }] }, [r("b")]],
  ])("%s", (_n, list, patch, want) => {
    const tree = { l: list };
    applyStatePatches(tree, [patch]);
    expect(tree.l).toEqual(want);
  });

  it("skips a set with an empty path and walks that fail", () => {
    const tree = { a: { b: 1 }, l: [r("x")] };
    applyStatePatches(tree, [
      { op: "set", path: [], value: 5 },
      { op: "set", path: ["a", "b", "c"], value: 5 },
      { op: "set", path: ["l", { id: "nope" }, "f"], value: 5 },
      { op: "set", path: ["a", { id: "x" }], value: 5 },
    ]);
    expect(tree).toEqual({ a: { b: 1 }, l: [r("x")] });
  });

  it("creates a missing list for ins into an object", () => {
    const tree: Record<string, unknown> = { o: {} };
    applyStatePatches(tree, [{ op: "ins", path: ["o", "l"], value: r("a"), after: null, index: 0 }]);
    expect(tree).toEqual({ o: { l: [r("a")] } });
  });

  it("finds records after many removals and inserts in one call", () => {
    const list = Array.from({ length: 100 }, (_, i) => r(`i${i}`, { v: 0 }));
    const tree = { l: list };
    const patches: StatePatch[] = [];
    for (let i = 0; i < 50; i += 2) patches.push({ op: "rem", path: ["l"], id: `i${i}` });
    patches.push({ op: "ins", path: ["l"], value: r("new"), after: null, index: 0 });
    for (let i = 1; i < 100; i += 2) patches.push({ op: "set", path: ["l", { id: `i${i}` }, "v"], value: i });
    applyStatePatches(tree, patches);
    expect(tree.l[0]).toEqual(r("new"));
    expect(tree.l.filter((x) => (x.v as number) > 0).length).toBe(50);
    expect(tree.l.length).toBe(76);
  });

  it("never changes records shared with the tree a draft came from", () => {
    const base = { tasks: [r("t1", { title: "a", sub: { x: 1 } }), r("t2", { title: "b" })] };
    const frozenCopy = JSON.parse(JSON.stringify(base));
    const { next } = produceDraft(base, (d) => {
      applyStatePatches(d, [
        { op: "set", path: ["tasks", { id: "t1" }, "sub", "x"], value: 2 },
        { op: "ins", path: ["tasks"], value: r("t3"), after: "t2", index: 2 },
      ]);
    });
    expect(base).toEqual(frozenCopy);
    expect(next.tasks.map((t) => t.id)).toEqual(["t1", "t2", "t3"]);
    expect((next.tasks[0].sub as { x: number }).x).toBe(2);
    expect(next.tasks[1]).toBe(base.tasks[1]);
  });
});

describe("id sets handed on to patched copies", () => {
  // A copy made while patching takes over its source's id set when its ids
  // stayed the same; a patch that changed an id must keep the old set away,
  // or the long-list diff would take a repeated id for a new record.
  it.each<[string, StatePatch]>([
    ["a record replaced by one with another id", { op: "set", path: ["l", { id: "m5" }], value: r("z") }],
    ["a record's own id changed", { op: "set", path: ["l", { id: "m5" }, "id"], value: "z" }],
  ])("%s", (_name, patch) => {
    const list = Array.from({ length: 40 }, (_, i) => r(`m${i}`));
    diffState({ l: list }, { l: list.slice() }); // caches the id set of `list`
    const { next } = produceDraft({ l: list }, (d) => applyStatePatches(d, [patch]));
    const grown = [...next.l, r("z")];
    expect(diffState({ l: next.l }, { l: grown })).toEqual([{ op: "set", path: ["l"], value: grown }]);
  });

  it("a copy whose records changed in place keeps diffing by id", () => {
    const list = Array.from({ length: 40 }, (_, i) => r(`m${i}`, { v: 0 }));
    diffState({ l: list }, { l: list.slice() });
    const { next } = produceDraft({ l: list }, (d) => applyStatePatches(d, [{ op: "set", path: ["l", { id: "m3" }, "v"], value: 1 }]));
    const grown = [...next.l, r("m40")];
    expect(diffState({ l: next.l }, { l: grown })).toEqual([{ op: "ins", path: ["l"], value: grown[40], after: "m39", index: 40 }]);
  });
});

describe("produceDraft", () => {
  it("answers the old tree itself when the recipe changes nothing", () => {
    const t = { a: { b: 1 }, c: [1] };
    const { next, result } = produceDraft(t, (d) => {
      void d.a.b;
      return 42;
    });
    expect(next).toBe(t);
    expect(result).toBe(42);
  });

  it("shares unchanged parts and leaves the old tree alone", () => {
    const t = { a: { b: 1 }, c: { d: 2 } };
    const { next } = produceDraft(t, (d) => {
      d.a.b = 5;
    });
    expect(next.c).toBe(t.c);
    expect(t.a.b).toBe(1);
    expect(next.a.b).toBe(5);
  });

  it("lets a recipe structuredClone parts of the draft and restores the function", () => {
    const original = globalThis.structuredClone;
    const t = { a: { b: [1, 2] } };
    const { result } = produceDraft(t, (d) => {
      d.a.b.push(3);
      return structuredClone(d.a);
    });
    expect(result).toEqual({ b: [1, 2, 3] });
    expect(globalThis.structuredClone).toBe(original);
    expect(() => produceDraft(t, () => { throw new Error("x"); })).toThrow("x");
    expect(globalThis.structuredClone).toBe(original);
  });
});

describe("applyToCopy", () => {
  const tree = () => ({
    company: { name: "Firma", domain: "firma.de" },
    tasks: [
      { id: "a", title: "A" },
      { id: "b", title: "B" },
      { id: "c", title: "C" },
    ],
  });
  it.each([
    ["set a member", [{ op: "set", path: ["company", "name"], value: "Neu" }]],
    ["set a new member", [{ op: "set", path: ["company", "city"], value: "Linz" }]],
    ["delete a member", [{ op: "del", path: ["company", "domain"] }]],
    ["replace a record", [{ op: "set", path: ["tasks", { id: "b" }], value: { id: "b", title: "X" } }]],
    ["change a record's field", [{ op: "set", path: ["tasks", { id: "c" }, "title"], value: "Z" }]],
    ["delete a record", [{ op: "del", path: ["tasks", { id: "a" }] }]],
    ["insert and remove", [{ op: "ins", path: ["tasks"], value: { id: "x", title: "X" }, after: "a", index: 1 }, { op: "rem", path: ["tasks"], id: "c" }]],
    ["reorder", [{ op: "ord", path: ["tasks"], ids: ["c", "a", "b"] }]],
    ["a member list made by an insert", [{ op: "ins", path: ["notes"], value: { id: "n", text: "" }, after: null, index: 0 }]],
  ] as [string, StatePatch[]][])("%s: leaves the tree alone, and its inverse leads back", (_name, patches) => {
    const before = tree();
    const { next, inverse } = applyToCopy(before, patches);
    expect(before).toEqual(tree());
    const plain = tree();
    applyStatePatches(plain, patches);
    expect(next).toEqual(plain);
    expect(applyToCopy(next, inverse).next).toEqual(tree());
  });

  it.each([
    ["a record that is gone", [{ op: "set", path: ["tasks", { id: "zz" }, "title"], value: "nie" }]],
    ["the value already there", [{ op: "set", path: ["company", "name"], value: "Firma" }]],
    ["a removal of a record that is gone", [{ op: "rem", path: ["tasks"], id: "zz" }]],
    ["the order already there", [{ op: "ord", path: ["tasks"], ids: ["a", "b", "c"] }]],
  ] as [string, StatePatch[]][])("answers the tree itself for %s", (_name, patches) => {
    const before = tree();
    expect(applyToCopy(before, patches)).toEqual({ next: before, inverse: [] });
    expect(applyToCopy(before, patches).next).toBe(before);
  });

  it("shares what no patch touched", () => {
    const before = tree();
    const { next } = applyToCopy(before, [{ op: "set", path: ["tasks", { id: "b" }, "title"], value: "X" }]);
    expect(next.company).toBe(before.company);
    expect(next.tasks[0]).toBe(before.tasks[0]);
    expect(next.tasks).not.toBe(before.tasks);
  });
});

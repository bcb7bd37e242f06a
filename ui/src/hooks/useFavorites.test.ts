import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { loadFavorites, useFavorites, type Favorite } from "./useFavorites";

const stored = () => localStorage.getItem("myfavorites");

function store(list: unknown): void {
  localStorage.setItem("myfavorites", typeof list === "string" ? list : JSON.stringify(list));
}

describe("loadFavorites", () => {
  it.each([
    ["nothing stored", null, []],
    ["a value that is not JSON", "[{oops", []],
    ["JSON that is not a list", '{"name":"x"}', []],
    ["a list", '[{"name":"a","ip":"1.1.1.1"},{"openhash":"h"}]', [{ name: "a", ip: "1.1.1.1" }, { openhash: "h" }]],
    [
      "a list without its entries that are not objects",
      '[null,{"name":"a"},3,"x",[{"name":"b"}],true]',
      [{ name: "a" }],
    ],
  ])("gives %s as %j", (_label, value, list) => {
    if (value !== null) store(value);
    expect(loadFavorites()).toEqual(list);
  });

  it("reads storage once, when the store is made", () => {
    store([{ name: "a", ip: "1" }]);
    const { result, rerender } = renderHook(() => useFavorites());
    store([]);
    rerender();
    expect(result.current.favorites).toEqual([{ name: "a", ip: "1" }]);
  });

  it.each([
    ["an unreadable value", "not json", [], '[{"name":"n","ip":"i"}]'],
    ["entries that are not objects", '[null,{"name":"a"}]', [{ name: "a" }], '[{"name":"a"},{"name":"n","ip":"i"}]'],
  ])("leaves %s in storage until an operation writes the list over it", (_label, value, list, written) => {
    store(value);
    const { result } = renderHook(() => useFavorites());
    expect(result.current.favorites).toEqual(list);
    expect(stored()).toBe(value);
    act(() => result.current.addFavorite({ name: "n", ip: "i" }));
    expect(stored()).toBe(written);
  });
});

describe("operations", () => {
  it("stars and unstars a device, writing members in order without white space and leaving out missing ones", () => {
    const { result } = renderHook(() => useFavorites());
    act(() => result.current.toggleFavoriteByHash("h1", "Pump 1", "", "10.0.0.1"));
    expect(stored()).toBe('[{"name":"Pump 1","openhash":"h1","cesta":"","ip":"10.0.0.1"}]');
    act(() => result.current.toggleFavoriteByHash("h2", undefined, "", undefined));
    expect(stored()).toBe(
      '[{"name":"Pump 1","openhash":"h1","cesta":"","ip":"10.0.0.1"},{"openhash":"h2","cesta":""}]',
    );
    act(() => result.current.toggleFavoriteByHash("h1", "renamed", "", "x"));
    expect(stored()).toBe('[{"openhash":"h2","cesta":""}]');
    expect(JSON.stringify(result.current.favorites)).toBe(stored());
  });

  it("removes only the first entry of a shared link, so the device stays starred", () => {
    store([
      { name: "a", openhash: "h" },
      { name: "b", openhash: "h" },
    ]);
    const { result } = renderHook(() => useFavorites());
    act(() => result.current.toggleFavoriteByHash("h", "a", "", "1"));
    expect(result.current.favorites).toEqual([{ name: "b", openhash: "h" }]);
  });

  it("matches a device without a link to the first entry without one", () => {
    store([
      { name: "linked", openhash: "h" },
      { name: "by hand", ip: "1" },
      { name: "second", ip: "2" },
    ]);
    const { result } = renderHook(() => useFavorites());
    act(() => result.current.toggleFavoriteByHash(undefined, "no link", "", "3"));
    expect(result.current.favorites.map((f) => f.name)).toEqual(["linked", "second"]);
  });

  it("writes null members as null", () => {
    const { result } = renderHook(() => useFavorites());
    act(() => result.current.addFavorite({ name: null, ip: "1" } as Favorite));
    expect(stored()).toBe('[{"name":null,"ip":"1"}]');
  });

  it("removes by position and writes even when the position is outside the list", () => {
    store([{ name: "a" }, { name: "b" }, { name: "c" }]);
    const { result } = renderHook(() => useFavorites());
    act(() => result.current.removeFavorite(2));
    expect(result.current.favorites).toEqual([{ name: "a" }, { name: "b" }]);
    store("overwritten?");
    act(() => result.current.removeFavorite(7));
    expect(stored()).toBe('[{"name":"a"},{"name":"b"}]');
  });

  it("works from the list as it stands, so two operations before a redraw both count", () => {
    const { result } = renderHook(() => useFavorites());
    const { addFavorite, toggleFavoriteByHash } = result.current;
    act(() => {
      addFavorite({ name: "a", ip: "1" });
      toggleFavoriteByHash("h", "b", "", "2");
    });
    expect(result.current.favorites.map((f) => f.name)).toEqual(["a", "b"]);
    expect(JSON.parse(stored()!)).toEqual(result.current.favorites);
  });
});

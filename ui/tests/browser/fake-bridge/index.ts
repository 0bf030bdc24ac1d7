// Stands in for "@/bridge" in the browser-test build: installs the in-memory
// shell global first, then serves the real bridge module on top of it, so the
// pages' own bridge code runs unchanged against the fake.
import "./install";

export * from "../../../src/bridge/index";

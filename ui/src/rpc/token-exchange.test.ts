import { afterEach, describe, expect, it, vi } from "vitest";
import { makeFakeGlobal } from "../bridge/fake-global.test-support";
import { fetch } from "./http";
import { exchangeAuthorizationCode } from "./token-exchange";

const API = "https://api.example.test";

function installHttp(status: number, body: string) {
  const bytes = Array.from(new TextEncoder().encode(body));
  const fake = makeFakeGlobal((cmd) => {
    if (cmd === "plugin:http|fetch") return 5;
    if (cmd === "plugin:http|fetch_send") {
      return { status, statusText: status === 500 ? "Internal Server Error" : "OK", headers: [["content-type", "application/json"]], url: `${API}/token`, rid: 6 };
    }
    if (cmd === "plugin:http|fetch_read_body") return bytes;
    return null;
  });
  vi.stubGlobal("window", { __QUILLVANE__: fake.global });
  return fake;
}

afterEach(() => vi.unstubAllGlobals());

describe("the token exchange", () => {
  it("posts the code as a compact text body through the shell's HTTP facility", async () => {
    const fake = installHttp(200, '{"access_token":"abc"}');
    await expect(exchangeAuthorizationCode(API, "the-code")).resolves.toBe("abc");
    expect(fake.calls).toEqual([
      {
        cmd: "plugin:http|fetch",
        args: {
          clientConfig: {
            method: "POST",
            url: `${API}/token`,
            headers: [["content-type", "text/plain;charset=UTF-8"]],
            data: Array.from(new TextEncoder().encode('{"code":"the-code"}')),
          },
        },
      },
      { cmd: "plugin:http|fetch_send", args: { rid: 5 } },
      { cmd: "plugin:http|fetch_read_body", args: { rid: 6 } },
    ]);
    expect(Object.keys((fake.calls[0]?.args as { clientConfig: object }).clientConfig)).toEqual(["method", "url", "headers", "data"]);
  });

  it("takes the token whatever the status", async () => {
    installHttp(500, '{"access_token":"still"}');
    await expect(exchangeAuthorizationCode(API, "c")).resolves.toBe("still");
  });

  it.each([
    ["no access_token", '{"error":"invalid_grant"}'],
    ["a non-text access_token", '{"access_token":42}'],
    ["a JSON null body", "null"],
  ])("fails when the reply holds %s", async (_name, body) => {
    installHttp(200, body);
    await expect(exchangeAuthorizationCode(API, "c")).rejects.toThrow("without an access token");
  });

  it.each([
    ["an empty body", ""],
    ["a body that is not JSON", "<html>"],
  ])("fails on %s", async (_name, body) => {
    installHttp(200, body);
    await expect(exchangeAuthorizationCode(API, "c")).rejects.toThrow(SyntaxError);
  });
});

describe("fetch", () => {
  it("returns the head's status, headers and final URL with the body", async () => {
    installHttp(500, "{}");
    const response = await fetch(`${API}/token`, { method: "POST", body: "x" });
    expect([response.status, response.statusText, response.url, response.headers.get("content-type")]).toEqual([
      500,
      "Internal Server Error",
      `${API}/token`,
      "application/json",
    ]);
  });

  it("rejects at once when the abort signal is already set", async () => {
    const fake = installHttp(200, "{}");
    const controller = new AbortController();
    controller.abort();
    await expect(fetch(`${API}/token`, { signal: controller.signal })).rejects.toBe("Request canceled");
    expect(fake.calls).toEqual([]);
  });
});

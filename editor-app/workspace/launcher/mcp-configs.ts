// The agent server's connection as ready-to-paste configuration: a JSON `mcpServers` block,
// a TOML block for clients configured in TOML, and a one-line command for clients that add
// servers from the command line. Each carries the running server's real token.

export interface McpStatus {
  running: boolean;
  url: string;
  token: string | null;
  command: string | null;
  error: string | null;
}

export const SERVER_NAME = "quillmote";

export function readStatus(value: unknown): McpStatus | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.running !== "boolean" || typeof v.url !== "string") return null;
  const text = (x: unknown) => (typeof x === "string" && x !== "" ? x : null);
  return { running: v.running, url: v.url, token: text(v.token), command: text(v.command), error: text(v.error) };
}

export type ConfigFormat = "json" | "toml" | "command";

export interface ConfigBlock {
  format: ConfigFormat;
  /** Catalogue key of the heading. */
  title: string;
  text: string;
}

const tomlString = (text: string) => JSON.stringify(text);
// Single quotes keep the token and URL literal in POSIX shells; a quote inside is closed,
// escaped and reopened.
const shellWord = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;

/** The JSON block: two-space indentation. */
export function jsonConfig(url: string, token: string): string {
  return JSON.stringify(
    { mcpServers: { [SERVER_NAME]: { url, headers: { Authorization: `Bearer ${token}` } } } },
    null,
    2,
  );
}

export function tomlConfig(url: string, token: string): string {
  return [
    `[mcp_servers.${SERVER_NAME}]`,
    `url = ${tomlString(url)}`,
    `http_headers = { Authorization = ${tomlString(`Bearer ${token}`)} }`,
  ].join("\n");
}

/** The arguments after the client's own program name ("<client> mcp add ..."). */
export function commandConfig(url: string, token: string): string {
  return `mcp add --transport http ${SERVER_NAME} ${shellWord(url)} --header ${shellWord(`Authorization: Bearer ${token}`)}`;
}

/** The server's curated tool list, for clients that pass a model only so many tools. */
export const CORE_PROFILE = "core";

/** The endpoint address with the tool profile asked for in its query (none: the full list). */
export function profileUrl(url: string, profile: string | null): string {
  if (!profile) return url;
  const address = new URL(url);
  address.searchParams.set("profile", profile);
  return address.toString();
}

/** The configurations to show: only while the server runs and has a token. */
export function configBlocks(status: McpStatus | null, profile: string | null = null): ConfigBlock[] {
  if (!status?.running || !status.token) return [];
  const url = profileUrl(status.url, profile);
  return [
    { format: "json", title: "JSON（mcpServers）", text: jsonConfig(url, status.token) },
    { format: "toml", title: "TOML", text: tomlConfig(url, status.token) },
    { format: "command", title: "命令行（在客户端命令后追加）", text: commandConfig(url, status.token) },
  ];
}

export interface ProbeReport {
  ok: boolean;
  step: string;
  status: number;
  error: string;
  protocolVersion: string;
  serverName: string;
  serverVersion: string;
  tools: string[];
  toolCount: number;
}

export function readProbe(value: unknown): ProbeReport | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.ok !== "boolean") return null;
  const text = (x: unknown) => (typeof x === "string" ? x : "");
  const tools = Array.isArray(v.tools) ? v.tools.filter((x): x is string => typeof x === "string") : [];
  return {
    ok: v.ok,
    step: text(v.step),
    status: typeof v.status === "number" ? v.status : 0,
    error: text(v.error),
    protocolVersion: text(v.protocolVersion),
    serverName: text(v.serverName),
    serverVersion: text(v.serverVersion),
    tools,
    toolCount: typeof v.toolCount === "number" ? v.toolCount : tools.length,
  };
}

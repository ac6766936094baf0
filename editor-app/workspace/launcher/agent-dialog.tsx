// The agent-connection dialog: the server's address and state, start and stop, the ready-to-
// paste configurations with the real token, and a connection test that calls the endpoint as a
// client would and reports what it saw.

import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import { getHost } from "../../shell/host";
import { Backdrop, useModalKeys } from "../cloud/cloud-dialogs";
import { configBlocks, CORE_PROFILE, readProbe, readStatus, type McpStatus, type ProbeReport } from "./mcp-configs";

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const hostInvoke: Invoke = (cmd, args) => {
  const host = getHost();
  return host ? host.invoke(cmd, args) : Promise.reject(new Error("no host"));
};

const messageOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function AgentDialog({ onClose, invoke = hostInvoke }: { onClose: () => void; invoke?: Invoke }) {
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState("");
  const [probe, setProbe] = useState<ProbeReport | null>(null);
  const [probing, setProbing] = useState(false);
  const [coreProfile, setCoreProfile] = useState(false);
  const ref = useModalKeys(onClose, false);

  const run = async (cmd: string, args?: Record<string, unknown>) => {
    setBusy(true);
    setError("");
    try {
      const next = readStatus(await invoke(cmd, args));
      if (!next) throw new Error("The agent server sent no status.");
      setStatus(next);
      setProbe(null);
    } catch (reason) {
      setError(messageOf(reason));
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void run("mcp_status");
  }, []);

  const blocks = configBlocks(status, coreProfile ? CORE_PROFILE : null);
  const copy = async (format: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(format);
    } catch (reason) {
      setError(messageOf(reason));
    }
  };
  const test = async () => {
    setProbing(true);
    setError("");
    try {
      setProbe(readProbe(await invoke("mcp_probe")));
    } catch (reason) {
      setError(messageOf(reason));
    } finally {
      setProbing(false);
    }
  };

  return (
    <Backdrop onCancel={onClose} busy={false}>
      <div
        ref={ref}
        class="cloud-dialog agent-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="agent-dialog-title"
        aria-describedby="agent-dialog-text"
      >
        <header class="agent-dialog-head">
          <h2 id="agent-dialog-title">{t("Agent 连接")}</h2>
          <button type="button" class="launcher-icon-button" aria-label={t("关闭")} title={t("关闭")} onClick={onClose}>
            ✕
          </button>
        </header>
        <p id="agent-dialog-text">{t("把下面的配置加到你用的 Agent，它就能读取和编辑当前画布。")}</p>
        <div class="agent-dialog-server">
          <code class="agent-dialog-url">{status?.url ?? ""}</code>
          <span class={status?.running ? "agent-dialog-state agent-dialog-running" : "agent-dialog-state"}>
            {status ? (status.running ? t("运行中") : t("已停止")) : ""}
          </span>
          <button
            type="button"
            disabled={busy || !status}
            onClick={() => void run("set_mcp_enabled", { enabled: !status?.running })}
          >
            {status?.running ? t("停止 MCP") : t("启动 MCP")}
          </button>
        </div>
        {status?.error ? (
          <p class="agent-dialog-alert" role="alert">
            {status.error}
          </p>
        ) : null}
        {error ? (
          <p class="agent-dialog-alert" role="alert">
            {error}
          </p>
        ) : null}
        {blocks.length ? (
          <label class="agent-dialog-profile">
            <input
              type="checkbox"
              checked={coreProfile}
              onChange={(event) => setCoreProfile(event.currentTarget.checked)}
            />
            {t("客户端最多只传 40 个工具时，改用精选工具集（core）")}
          </label>
        ) : null}
        {blocks.length ? (
          blocks.map((block) => (
            <section key={block.format} class="agent-config" data-format={block.format}>
              <header>
                <h3>{t(block.title)}</h3>
                <button
                  type="button"
                  data-autofocus={block.format === "json" ? true : undefined}
                  onClick={() => void copy(block.format, block.text)}
                >
                  {copied === block.format ? t("已复制") : t("复制配置")}
                </button>
              </header>
              <pre class="agent-config-text">{block.text}</pre>
            </section>
          ))
        ) : (
          <p class="agent-dialog-placeholder">{t("启动 MCP 后显示连接配置")}</p>
        )}
        <div class="agent-dialog-test">
          <button type="button" disabled={probing || !blocks.length} onClick={() => void test()}>
            {probing ? t("正在测试连接…") : t("测试连接")}
          </button>
          {probe ? <ProbeResult report={probe} /> : null}
        </div>
      </div>
    </Backdrop>
  );
}

function ProbeResult({ report }: { report: ProbeReport }) {
  if (!report.ok)
    return (
      <p class="agent-dialog-alert" role="status">
        {t("连接失败：{0}", report.error)}
      </p>
    );
  return (
    <div class="agent-probe" role="status">
      <p>
        {t(
          "已连接：{0} {1}，协议 {2}，{3} 个工具",
          report.serverName,
          report.serverVersion,
          report.protocolVersion,
          report.toolCount,
        )}
      </p>
      <p class="agent-probe-tools">{report.tools.join(", ")}</p>
    </div>
  );
}

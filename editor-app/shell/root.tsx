// The page's frames: the loading placeholder shown while translations and the session start,
// and the root view that follows the session afterwards.

import type { ComponentChildren, ComponentType } from "preact";
import { lazy, Suspense } from "preact/compat";
import { useCallback, useMemo, useRef } from "preact/hooks";
import { t } from "../i18n/catalogue";
import { LanguageMenu } from "../i18n/language-menu";
import type { PublicSession, SessionAccess, SessionStore } from "./session";
import { TitleBar, type PrepareForRestart, type UpdatesControl } from "./titlebar";

export function DesktopShell({
  prepareForRestart,
  updates,
  children,
}: {
  prepareForRestart?: PrepareForRestart;
  updates?: UpdatesControl;
  children?: ComponentChildren;
}) {
  return (
    <div class="desktop-shell">
      <TitleBar prepareForRestart={prepareForRestart} updates={updates} />
      <main class="desktop-content">{children}</main>
    </div>
  );
}

export function LoadingIndicator() {
  const label = t("正在打开项目…");
  return (
    <div class="app-loading" role="status" aria-label={label}>
      <span class="app-loading-spinner" aria-hidden="true" />
      <span class="app-loading-label">{label}</span>
    </div>
  );
}

/** Shown before the page knows anything: the frame and the loading indicator, no updates. */
export function Placeholder() {
  return (
    <DesktopShell>
      <LoadingIndicator />
    </DesktopShell>
  );
}

/** What a signed-out user sees until the sign-in gate takes this place. */
export function SignedOutView() {
  return (
    <section class="desktop-signed-out" aria-labelledby="desktop-signed-out-title">
      <div class="desktop-signed-out-card">
        <img src="/brand/quillmote-symbol.svg" width={88} height={88} alt="" draggable={false} />
        <h1 id="desktop-signed-out-title">{t("登录后开始")}</h1>
        <p>{t("用 Google 或 GitHub 账号登录，项目会同步到云端。")}</p>
      </div>
    </section>
  );
}

/** Filled by the mounted workspace with the function that drains its work before a restart. */
export interface RestartRef {
  current: PrepareForRestart | null;
}

export interface WorkspaceProps {
  session: PublicSession;
  restartRef: RestartRef;
  /** Authorized calls to the account service for this session (the cloud projects). */
  access?: SessionAccess;
}

export type WorkspaceModule = () => Promise<{ default: ComponentType<WorkspaceProps> }>;

export interface RootViewProps {
  store: SessionStore;
  access?: SessionAccess;
  /** Loads the signed-in workspace on demand. */
  workspace?: WorkspaceModule;
  updates?: UpdatesControl;
  signedOut?: ComponentType;
}

export function RootView({ store, access, workspace, updates, signedOut: SignedOut = SignedOutView }: RootViewProps) {
  const { status, session } = store.state.value;
  const restartRef = useRef<PrepareForRestart | null>(null);
  const prepareForRestart = useCallback<PrepareForRestart>(() => {
    const prepare = restartRef.current;
    return prepare ? prepare() : Promise.resolve(true);
  }, []);
  const Workspace = useMemo(() => (workspace ? lazy(workspace) : null), [workspace]);

  let body: ComponentChildren;
  if (status === "signed-in" && session) {
    body = Workspace ? (
      <Suspense fallback={<LoadingIndicator />}>
        {/* keyed by user: another user gets a freshly mounted workspace */}
        <Workspace key={session.user.id} session={session} restartRef={restartRef} access={access} />
      </Suspense>
    ) : (
      <LoadingIndicator />
    );
  } else if (status === "loading") {
    body = <LoadingIndicator />;
  } else {
    // The language stays reachable whatever the signed-out screen shows.
    body = (
      <>
        <SignedOut />
        <LanguageMenu class="desktop-signed-out-language" />
      </>
    );
  }

  return (
    <DesktopShell prepareForRestart={prepareForRestart} updates={updates}>
      {body}
    </DesktopShell>
  );
}

// What a signed-in user sees: who is signed in and the way out, as a card until the workspace
// is open and as a bar above the stage once it is.

import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { t } from "../i18n/catalogue";
import type { WorkspaceProps } from "./root";

export function SignedInView({
  session,
  onSignOut,
  children,
}: WorkspaceProps & { onSignOut: () => Promise<void>; children?: ComponentChildren }) {
  const [leaving, setLeaving] = useState(false);
  const who = session.user.name || session.user.email || session.user.id;
  const signOut = (
    <button
      type="button"
      class="desktop-gate-provider desktop-sign-out"
      disabled={leaving}
      onClick={() => {
        setLeaving(true);
        void onSignOut().finally(() => setLeaving(false));
      }}
    >
      {t("退出登录")}
    </button>
  );
  if (children) {
    return (
      <section class="desktop-signed-in desktop-signed-in-workspace" aria-labelledby="desktop-signed-in-title">
        <header class="desktop-signed-in-bar">
          <img src="/brand/quillmote-symbol.svg" width={22} height={22} alt="" draggable={false} />
          <span id="desktop-signed-in-title" class="desktop-signed-in-user">
            {t("已登录为 {0}", who)}
          </span>
          {signOut}
        </header>
        {children}
      </section>
    );
  }
  return (
    <section class="desktop-signed-in" aria-labelledby="desktop-signed-in-title">
      <div class="desktop-signed-out-card">
        <img src="/brand/quillmote-symbol.svg" width={88} height={88} alt="" draggable={false} />
        <h1 id="desktop-signed-in-title" class="desktop-signed-in-user">
          {t("已登录为 {0}", who)}
        </h1>
        {session.user.email && session.user.email !== who ? <div class="desktop-signed-in-email">{session.user.email}</div> : null}
        {signOut}
      </div>
    </section>
  );
}

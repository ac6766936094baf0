// What a signed-in user sees until the workspace takes this place: who is signed in, and the
// way out.

import { useState } from "preact/hooks";
import { t } from "../i18n/catalogue";
import type { WorkspaceProps } from "./root";

export function SignedInView({ session, onSignOut }: WorkspaceProps & { onSignOut: () => Promise<void> }) {
  const [leaving, setLeaving] = useState(false);
  const who = session.user.name || session.user.email || session.user.id;
  return (
    <section class="desktop-signed-in" aria-labelledby="desktop-signed-in-title">
      <div class="desktop-signed-out-card">
        <img src="/brand/quillmote-symbol.svg" width={88} height={88} alt="" draggable={false} />
        <h1 id="desktop-signed-in-title" class="desktop-signed-in-user">
          {t("已登录为 {0}", who)}
        </h1>
        {session.user.email && session.user.email !== who ? <div class="desktop-signed-in-email">{session.user.email}</div> : null}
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
      </div>
    </section>
  );
}

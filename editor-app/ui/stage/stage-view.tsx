// The stage on screen: hosts the stage's own elements (the renderer draws into its canvas
// outside Preact's control) and says so when the scene cannot be shown.

import { useEffect, useRef } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import type { Stage } from "./stage";
import "./stage.css";

export function StageView({ stage }: { stage: Stage }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = host.current;
    if (!element) return;
    element.append(stage.element);
    return () => stage.element.remove();
  }, [stage]);
  const failed = stage.status.value === "failed" || stage.loadFailed.value;
  return (
    <div class="stage-host" ref={host} data-stage={stage.ready.value ? "ready" : stage.status.value}>
      {failed ? (
        <div class="stage-notice" role="status">
          {t("预览加载失败，请检查 Lottie 文件")}
        </div>
      ) : null}
    </div>
  );
}

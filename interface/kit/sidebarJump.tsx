// The sidebar's list-jump control: the kit's jump button and Home/End keys for the project list.
import { useEffect } from 'react';
import { useListJump } from './scrollJump';

export function SidebarJump({ list }: { list: HTMLElement | null }) {
  const jump = useListJump();
  const { ref } = jump;
  useEffect(() => {
    ref(list);
    return () => ref(null);
  }, [list, ref]);
  return jump.button;
}

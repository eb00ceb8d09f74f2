# frozen_string_literal: true

require 'spec_helper'

describe 'cvclientcfg::install' do
  let(:facts) { { os: { 'family' => 'Debian' } } }
  it { is_expected.to contain_package('cvclientcfg').with_ensure('installed') }
end
